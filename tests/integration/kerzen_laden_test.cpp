// Loading candle histories through the real program's POST /ipc against a
// fake Korvex·Scan: the body sent, the status rows and the activity entry;
// in process, the entry skipped on a poisoned lock.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/scan_fake.hpp"
#include "modules/optuna_optimizer/kerzen_laden.hpp"
#include "support/db_column.hpp"
#include "support/ipc_programm.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::optuna_optimizer {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeScanService;

// 2024 is a leap year, so k2025 - k2024 is 31622400 seconds, 366 days and not 365.
constexpr std::int64_t k2024 = 1704067200;  // 2024-01-01T00:00:00Z
constexpr std::int64_t k2025 = 1735689600;  // 2025-01-01T00:00:00Z

// Rows come in id order, so back() of the result is the entry written last.
std::vector<std::string> candle_entries(const std::filesystem::path& database) {
  return test::db_column(database, "SELECT message FROM activity_log WHERE category = 'analysis' ORDER BY id");
}

// The candle count stays at 10 and only the two times vary, so a difference between rows in days
// or enough comes from the span alone.
Json entry(std::string_view timeframe, std::int64_t first, std::int64_t last) {
  return Json{{"timeframe", timeframe}, {"candles", 10}, {"first_time", first}, {"last_time", last},
              {"end_of_history", false}};
}

// One fake service and one running program serve the whole suite, so request bodies and log
// entries pile up from test to test. Tests therefore compare with a count taken beforehand or look
// at back(), and those that read rows set their own reply first.
class KerzenIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fake has to exist before the program starts, because its address goes into the program's
    // environment as KORVEX_URL_SCAN.
    fake = std::make_unique<FakeScanService>();
    dir = std::make_unique<test::TempDir>();
    std::filesystem::create_directories(dir->path() / "data");
    programm = std::make_unique<test::IpcProgramm>(test::KorvexLaunch{
        .data_dir = dir->path() / "data", .extra_args = {}, .env = {{"KORVEX_URL_SCAN", fake->base_url()}}});
  }
  static void TearDownTestSuite() {
    // Reverse order of the setup: the program goes first, while its data directory and the service
    // it calls still exist.
    programm.reset();
    dir.reset();
    fake.reset();
  }

  // Gives the HTTP status and the JSON body: an array of rows on 200, a plain JSON string with the
  // refusal text on 400.
  std::pair<int, Json> laden(const Json& args) const { return programm->rufe("load_candles_from_binance", args); }
  std::vector<std::string> entries() const { return candle_entries(programm->datenbank()); }

  static std::unique_ptr<FakeScanService> fake;
  static std::unique_ptr<test::TempDir> dir;
  static std::unique_ptr<test::IpcProgramm> programm;
};

std::unique_ptr<FakeScanService> KerzenIpc::fake;
std::unique_ptr<test::TempDir> KerzenIpc::dir;
std::unique_ptr<test::IpcProgramm> KerzenIpc::programm;

TEST_F(KerzenIpc, DefaultPeriodJudgesEachRow) {
  // The first two rows sit on either side of the 365 day limit: 365 * 86400 is 31536000 seconds,
  // and 31535136 is 864 seconds less, exactly 0.01 day. The fourth lacks first_time and candles,
  // the fifth starts before the epoch, and the extra key must not disturb the reading.
  fake->set_kerzen_reply(Json{
      {"ok", true},
      {"kerzen",
       Json::array({entry("1h", k2024, k2024 + 365 * 86400), entry("1h", k2024, k2024 + 31535136),
                    entry("30m", k2024, k2025), Json{{"timeframe", "30m"}, {"last_time", 172800}},
                    entry("1h", -86400, 0)})},
      {"extra", 1}});
  const auto before = fake->kerzen_bodies().size();
  const auto [status, rows] = laden({{"symbol", "btc"}, {"timeframes", {"1h", "30m"}}});
  ASSERT_EQ(status, 200) << rows;
  ASSERT_EQ(fake->kerzen_bodies().size(), before + 1);
  // The call names no days, so 365 is sent, and "btc" is completed to BTCUSDT. The comparison is
  // on text, so key order counts too.
  EXPECT_EQ(fake->kerzen_bodies().back(), R"({"symbol":"BTCUSDT","timeframes":["1h","30m"],"days":365})");
  ASSERT_EQ(rows.size(), 5u);
  // 365 days after 1 January 2024 is 31 December because of the leap day. The call leaves useMtf
  // out, which counts as off, hence the dash in mtf.
  EXPECT_EQ(rows[0].dump(),
            R"({"timeframe":"1h","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":10,"days":365.0,)"
            R"("first_time":"2024-01-01T00:00:00Z","last_time":"2024-12-31T00:00:00Z","end_of_history":false,)"
            R"("enough":true,"stored_at":""})");
  // 364.99 days fall short of the 365 asked for by default, so the row is not enough although it
  // is only 864 seconds short.
  EXPECT_DOUBLE_EQ(rows[1]["days"].get<double>(), 364.99);
  EXPECT_EQ(rows[1]["enough"], false);
  EXPECT_EQ(rows[2]["first_time"], "2024-01-01T00:00:00Z");
  EXPECT_EQ(rows[2]["last_time"], "2025-01-01T00:00:00Z");
  EXPECT_EQ(rows[2]["days"], 366.0);
  EXPECT_EQ(rows[2]["enough"], true);
  // A missing first_time reads as 0, the epoch. With last_time 172800 the span is 172800 / 86400 =
  // 2 days, and the missing candles become 0.
  EXPECT_EQ(rows[3]["first_time"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(rows[3]["days"], 2.0);
  EXPECT_EQ(rows[3]["candles"], 0);
  // Negative seconds are valid times: -86400 is the day before the epoch, and the span up to 0 is
  // one day.
  EXPECT_EQ(rows[4]["first_time"], "1969-12-31T00:00:00Z");
  EXPECT_EQ(rows[4]["days"], 1.0);
  // The count is the number of rows that came back, 5 here, not the two timeframes asked for.
  EXPECT_EQ(entries().back(), R"(t:{"k":"binance_candles","p":{"symbol":"BTCUSDT","count":5}})");
}

TEST_F(KerzenIpc, ZeroDaysAreEnoughUnlessTheSpanRunsBackwards) {
  fake->set_kerzen_reply(
      Json{{"ok", true}, {"kerzen", Json::array({entry("1h", k2024, k2024), entry("1h", k2024, k2024 - 1)})}});
  // With days 0 an empty span already suffices. The second row ends one second before it starts,
  // about -0.00001 day, and that is below zero and fails. A null useMtf is accepted like a missing
  // one.
  const auto [status, rows] = laden({{"symbol", "ETH"}, {"timeframes", {"1h"}}, {"days", 0}, {"useMtf", nullptr}});
  ASSERT_EQ(status, 200) << rows;
  EXPECT_EQ(fake->kerzen_bodies().back(), R"({"symbol":"ETHUSDT","timeframes":["1h"],"days":0})");
  EXPECT_EQ(rows[0]["enough"], true);
  EXPECT_EQ(rows[1]["enough"], false);
}

// The service's own reply: one row per timeframe asked for.
TEST_F(KerzenIpc, GoldWithAndWithoutHigherTimeframes) {
  // The reply is built for the same timeframes and days that the calls below send, which is why
  // each row counts as enough.
  const Json reply = FakeScanService::kerzen_reply_for(Json{{"timeframes", {"30m", "1h", "4h"}}, {"days", 30}});
  fake->set_kerzen_reply(reply);
  // Both rounds get the same reply, so a change in the mtf column can only come from useMtf.
  for (const bool mtf : {true, false}) {
    const auto [status, rows] =
        laden({{"symbol", "gold"}, {"timeframes", {"30m", "1h", "4h"}}, {"days", 30}, {"useMtf", mtf}});
    ASSERT_EQ(status, 200) << rows;
    EXPECT_EQ(fake->kerzen_bodies().back(), R"({"symbol":"XAUUSDT","timeframes":["30m","1h","4h"],"days":30})");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> mtfs;
    for (const auto& row : rows) {
      EXPECT_EQ(row["symbol"], "BINANCE:XAUUSDT.P");
      EXPECT_EQ(row["enough"], true);
      mtfs.push_back(row["mtf"].get<std::string>());
    }
    // With useMtf on, a row names the next higher timeframe: 30m gives 1h, 1h gives 4h, and 4h has
    // none and shows the dash. The step does not depend on the timeframes asked for: the
    // in-process test below asks for 1h alone and still gets 4h.
    const std::vector<std::string> expected =
        mtf ? std::vector<std::string>{"1h", "4h", "—"} : std::vector<std::string>{"—", "—", "—"};
    EXPECT_EQ(mtfs, expected);
    EXPECT_EQ(entries().back(), R"(t:{"k":"binance_candles","p":{"symbol":"XAUUSDT","count":3}})");
  }
}

TEST_F(KerzenIpc, NoRowsStillWriteTheEntry) {
  // An empty list, a missing list and a text where the list belongs all count as no rows: status
  // 200 and an empty array, not a refusal.
  for (const Json& reply : {Json{{"ok", true}, {"kerzen", Json::array()}}, Json{{"ok", true}},
                            Json{{"ok", true}, {"kerzen", "keine"}}}) {
    fake->set_kerzen_reply(reply);
    const auto count = entries().size();
    // SOLUSDT already ends in USDT and gets no second ending, as the entry below shows. An empty
    // list of timeframes is accepted too.
    const auto [status, rows] = laden({{"symbol", "SOLUSDT"}, {"timeframes", Json::array()}});
    EXPECT_EQ(std::make_pair(status, rows), std::make_pair(200, Json::array())) << reply;
    EXPECT_EQ(entries().size(), count + 1);
    EXPECT_EQ(entries().back(), R"(t:{"k":"binance_candles","p":{"symbol":"SOLUSDT","count":0}})");
  }
}

TEST_F(KerzenIpc, RefusalsWriteNoEntry) {
  const auto count = entries().size();
  const auto sent = fake->kerzen_bodies().size();
  // Empty, blank, a character that is not allowed, and a character outside ASCII: each is refused
  // with the same text.
  for (const char* symbol : {"", "  ", "BTC-USD", "€"}) {
    EXPECT_EQ(laden({{"symbol", symbol}, {"timeframes", {"1h"}}}), std::make_pair(400, Json(kKeinSymbol))) << symbol;
  }
  EXPECT_EQ(fake->kerzen_bodies().size(), sent) << "a refused symbol sends nothing";

  // The service's own refusal text reaches the caller unchanged, under status 400.
  fake->script(FakeScanService::kKerzenPath, FakeScanService::refused("Zu viele Ladeaufträge."));
  EXPECT_EQ(laden({{"symbol", "btc"}, {"timeframes", {"1h"}}}), std::make_pair(400, Json("Zu viele Ladeaufträge.")));
  // An HTML page cannot be read as an answer, so the text names the HTTP status instead, and the
  // caller still sees 400 rather than 502.
  fake->script(FakeScanService::kKerzenPath, FakeScanService::html(502));
  EXPECT_EQ(laden({{"symbol", "btc"}, {"timeframes", {"1h"}}}),
            std::make_pair(400, Json("Korvex·Scan hat unlesbar geantwortet (502 Bad Gateway).")));
  // The fake is shared by the suite, so the scripted reply has to go or later tests would get the
  // 502.
  fake->unscript(FakeScanService::kKerzenPath);
  // Both failed calls did reach the service, which sets them apart from the refused symbols, yet
  // the log has not grown.
  EXPECT_EQ(fake->kerzen_bodies().size(), sent + 2);
  EXPECT_EQ(entries().size(), count);
}

// In process: a poisoned lock loses the entry, not the answer.
TEST(KerzenLaden, PoisonedLockSkipsTheEntry) {
  // Has its own fake and app, because a poisoned lock must not reach the program shared by the
  // suite.
  FakeScanService fake;
  test::TestApp t;
  auto state = t.app.state();
  test::poison_db_lock(*state);
  // No days are given and higher timeframes are on, so the single 1h row must name 4h and satisfy
  // the default period.
  auto rows = load_candles_from_binance(*state, fake.base_url(), "btc", {"1h"}, std::nullopt, true);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].mtf, "4h");
  EXPECT_TRUE((*rows)[0].enough);
  EXPECT_TRUE(candle_entries(t.database_file()).empty());

  // A fresh state over the same database file has a working lock. Exactly one entry afterwards
  // shows that this call writes and that the earlier one left nothing behind.
  auto healthy = t.fresh_state();
  ASSERT_TRUE(load_candles_from_binance(*healthy, fake.base_url(), "btc", {"1h"}, std::nullopt, true));
  EXPECT_EQ(candle_entries(t.database_file()),
            std::vector<std::string>{R"(t:{"k":"binance_candles","p":{"symbol":"BTCUSDT","count":1}})"});
}

}  // namespace
}  // namespace korvex::optuna_optimizer
