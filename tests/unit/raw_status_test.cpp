// The bot's status reply read as `RawStatus`: one table of replies and the
// record or failure text they give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/vps_client/bot_status.hpp"

namespace korvex::vps_client {
namespace {

// One row of the table. `error` decides which half of the loop runs, so a row sets either the
// expected failure text or a `check`.
struct Case {
  std::string name;
  std::string body;
  std::string error;                                     // empty: the read succeeds
  // A row that expects success must supply this function: calling an empty `std::function` throws
  // `std::bad_function_call`. Failure rows leave it out.
  std::function<void(const RawStatus&)> check = nullptr;  // on success
};

TEST(RawStatusReader, Table) {
  // Failure rows give the full message, since the loop compares it whole. For trailing characters
  // the object takes 16 columns and the space the 17th, so the stray letter is at 18. For
  // leverage, 5.0 and 5e0 are refused although their value is whole: the written form of the
  // number counts.
  const std::vector<Case> cases = {
      {"empty object gives the defaults", "{}", "",
       [](const RawStatus& s) {
         EXPECT_FALSE(s.running);
         EXPECT_FALSE(s.paused);
         EXPECT_EQ(s.balance, 0.0);
         EXPECT_TRUE(s.log.empty());
         // In a condition an optional says whether it holds something, not what it holds. One
         // field that was wrongly filled, even with 0 or an empty text, makes the whole expression
         // true and fails the check.
         EXPECT_FALSE(s.position || s.entry || s.waehrung || s.heartbeat || s.size || s.liq_price || s.pnl_usdt ||
                      s.pnl_pct || s.symbol || s.leverage || s.sl_pct || s.reserve_pct || s.timeframe || s.zirpel);
       }},
      {"full reply with skipped keys",
       R"({"running":true,"paused":false,"position":"LONG","entry":"64000.5","balance":1234.5,"waehrung":"USDC",
           "heartbeat":"2026-12-16T14:00:00Z","log":[{"time":"14:00:01","msg":"Signal","type":"ok","extra":1}],
           "size":0.01,"liq_price":"51000","pnl_usdt":-3.2,"pnl_pct":1e1,"symbol":"BTC","leverage":5,"sl_pct":2,
           "reserve_pct":20,"timeframe":"60","zirpel":{"angemeldet":true},"pruefung":{"a":[1,2]},"max_usdt":null,
           "dry_run":true})",
       "",
       [](const RawStatus& s) {
         EXPECT_TRUE(s.running);
         // Comparing an optional with a plain value is false when it is empty, so these lines
         // check presence and content at once.
         EXPECT_EQ(s.position, "LONG");
         EXPECT_EQ(s.entry, "64000.5");
         EXPECT_EQ(s.balance, 1234.5);
         EXPECT_EQ(s.heartbeat, "2026-12-16T14:00:00Z");
         // A failed ASSERT leaves only this lambda, which is enough to protect the index below;
         // the loop goes on with the next row.
         ASSERT_EQ(s.log.size(), 1u);
         EXPECT_EQ(s.log[0].time, "14:00:01");
         EXPECT_EQ(s.log[0].msg, "Signal");
         EXPECT_EQ(s.log[0].type, "ok");
         EXPECT_EQ(s.size, 0.01);
         EXPECT_EQ(s.liq_price, "51000");
         EXPECT_EQ(s.pnl_usdt, -3.2);
         // The reply writes this as 1e1. Floating-point fields take exponents, unlike `leverage`,
         // where 5e0 is an error.
         EXPECT_EQ(s.pnl_pct, 10.0);
         EXPECT_EQ(s.leverage, 5u);
         EXPECT_EQ(s.sl_pct, 2.0);
         EXPECT_EQ(s.timeframe, "60");
         ASSERT_TRUE(s.zirpel.has_value());
         EXPECT_TRUE(s.zirpel->angemeldet);
       }},
      {"null counts as absent in optional fields",
       R"({"position":null,"entry":null,"leverage":null,"zirpel":null,"symbol":null})", "",
       [](const RawStatus& s) { EXPECT_FALSE(s.position || s.entry || s.leverage || s.zirpel || s.symbol); }},
      {"zirpel empty object reads as not registered", R"({"zirpel":{}})", "",
       [](const RawStatus& s) {
         // An empty object is present with its flag at false, whereas null in the row above leaves
         // the field absent. Callers can tell the two apart.
         ASSERT_TRUE(s.zirpel.has_value());
         EXPECT_FALSE(s.zirpel->angemeldet);
       }},
      {"leverage at the top of 32 bits", R"({"leverage":4294967295})", "",
       [](const RawStatus& s) { EXPECT_EQ(s.leverage, 4294967295u); }},
      {"numbers in entry and liq_price", R"({"entry":64000.5,"liq_price":51000})", "",
       [](const RawStatus& s) {
         // Both fields are kept as text, so a JSON number is turned into one. The whole number
         // 51000 gets no decimal point.
         EXPECT_EQ(s.entry, "64000.5");
         EXPECT_EQ(s.liq_price, "51000");
       }},
      {"number entry written shortest", R"({"entry":0.1,"liq_price":2.50e3})", "",
       [](const RawStatus& s) {
         // The text is the shortest that gives the number back: 0.1 does not grow extra digits,
         // and 2.50e3 loses its exponent and its trailing zero.
         EXPECT_EQ(s.entry, "0.1");
         EXPECT_EQ(s.liq_price, "2500");
       }},
      {"balance null", R"({"balance":null})", "invalid type: null, expected a number"},
      {"running null", R"({"running":null})", "invalid type: null, expected a boolean"},
      {"log null", R"({"log":null})", "invalid type: null, expected a sequence"},
      {"leverage 2.5", R"({"leverage":2.5})", "invalid type: floating point `2.5`, expected an unsigned 32-bit integer"},
      {"leverage 5.0", R"({"leverage":5.0})", "invalid type: floating point `5.0`, expected an unsigned 32-bit integer"},
      {"leverage 5e0", R"({"leverage":5e0})", "invalid type: floating point `5.0`, expected an unsigned 32-bit integer"},
      {"leverage -1", R"({"leverage":-1})", "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {"leverage above 32 bits", R"({"leverage":4294967296})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {"running as a text", R"({"running":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {"entry as a boolean", R"({"entry":true})", "invalid type: boolean `true`, expected a string or a number"},
      {"log entry without type", R"({"log":[{"time":"14:00:01","msg":"Signal"}]})", "missing field `type`"},
      {"log entry without anything names time first", R"({"log":[{}]})", "missing field `time`"},
      {"log entry not an object", R"({"log":["x"]})", R"(invalid type: string "x", expected struct BotLogEntry)"},
      {"wrong kind inside zirpel", R"({"zirpel":{"angemeldet":1}})", "invalid type: integer `1`, expected a boolean"},
      {"zirpel as a list", R"({"zirpel":[]})", "invalid type: list, expected struct ZirpelStand"},
      {"repeated key", R"({"running":true,"running":false})", "duplicate field `running`"},
      {"repeated key inside zirpel", R"({"zirpel":{"angemeldet":true,"angemeldet":true}})",
       "duplicate field `angemeldet`"},
      {"trailing characters", R"({"running":true} x)", "trailing characters at line 1 column 18"},
      {"a list instead of an object", "[]", "invalid type: list, expected struct RawStatus"},
      {"a text instead of an object", R"("ok")", R"(invalid type: string "ok", expected struct RawStatus)"},
  };
  for (const auto& c : cases) {
    // Puts the row's name into failure messages, since the rows share the same assertion lines.
    SCOPED_TRACE(c.name);
    auto got = read_raw_status(c.body);
    if (c.error.empty()) {
      // Stops before `*got` is used, and prints the reader's message, which would otherwise be
      // lost.
      ASSERT_TRUE(got.has_value()) << got.error();
      c.check(*got);
    } else {
      // `error()` may only be read when no value is held.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(RawStatusReader, NotJsonNamesThePlace) {
  auto got = read_raw_status("{\n  \"running\": tru }");
  ASSERT_FALSE(got.has_value());
  // Only the start is compared; the rest of the message is the JSON parser's own text.
  EXPECT_TRUE(got.error().starts_with("parse error at line 2")) << got.error();
}

}  // namespace
}  // namespace korvex::vps_client
