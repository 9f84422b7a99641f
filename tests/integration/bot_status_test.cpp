// The bot's status against a fake bot: `vps_bot_status` through the real
// dispatch path with one table of scripted replies, and `fetch_bot_status`
// with its refusals, first-contact pin and time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/bot_status.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_bot_app.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::vps_client {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The tests expect this text in the X-Control-Secret header. A fake bot built with another
// password answers 401.
const std::string kSecret = "steuer-geheim-1";

// Fixture for both ways to ask for a status: call() goes through the dispatcher by command name,
// while fetch_bot_status is called directly. pin_of() reads the credential store itself, so a test
// can see what a request left behind there.
class BotStatusFake : public test::FakeBotApp {
 protected:
  BotStatusFake() : FakeBotApp(kSecret, "/") {}

  // When no answer arrives, the expectation fails and a default Answer comes back, so the calling
  // test goes on without touching an empty optional.
  test::Answer call(std::int64_t id) {
    test::Call c("vps_bot_status", Json{{"botId", id}});
    EXPECT_TRUE(invoke_handler(app.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(test::Answer{});
  }
  // The pin is filed under a key derived from the URL, so two bots on one server have separate
  // entries. The url must be one that tls_pin_key accepts, as its result is dereferenced
  // unchecked. A failed read and a missing entry both give nullopt.
  std::optional<std::string> pin_of(const std::string& url) {
    auto stored = credential_store::read_credential(*tls_pin_key(url));
    return stored ? *stored : std::nullopt;
  }
};

// `expected` lists only the members a case is about; the remaining ones are covered by the check
// of the key order.
struct StatusCase {
  std::string name;
  std::string body;
  Json expected;  // the members of the answer that must hold these values
};

TEST_F(BotStatusFake, VpsBotStatusTable) {
  // A member of the wrong kind never fails the whole answer here. Numbers may come as text with
  // blanks or an exponent, and an unusable one gives way to the next alternative name: entry_px
  // "abc" with entry 7 yields 7.0. Without a usable alternative the value is null. Leverage and
  // reserve differ when they are absent: then they are 0.0, while a leverage of "inf" is null. For
  // the position only long and short survive, trimmed and upper-cased.
  const std::vector<StatusCase> cases = {
      {"entry text with blanks", R"({"entry":" 64000.5 "})", {{"entry_px", 64000.5}}},
      {"entry_px no number falls back to entry", R"({"entry_px":"abc","entry":7})", {{"entry_px", 7.0}}},
      {"entry_price in exponent form", R"({"entry_px":null,"entry_price":"1e3"})", {{"entry_px", 1000.0}}},
      {"pnl wins over pnl_usdt", R"({"pnl_usdt":-3.2,"pnl":1.1})", {{"pnl", 1.1}}},
      {"no leverage and no reserve", R"({"running":true})",
       {{"leverage", 0.0}, {"reserve_pct", 0.0}, {"running", true}}},
      {"leverage inf is null, reserve alternative", R"({"leverage":"inf","reserve":"12.5","size":"nan"})",
       {{"leverage", nullptr}, {"reserve_pct", 12.5}, {"size", nullptr}}},
      {"running as a text counts as false", R"({"running":"true","paused":true})",
       {{"running", false}, {"paused", true}}},
      {"position flat", R"({"position":"flat"})", {{"position", nullptr}}},
      {"position none", R"({"position":"none"})", {{"position", nullptr}}},
      {"position Kein Trade", R"({"position":"Kein Trade"})", {{"position", nullptr}}},
      {"position empty", R"({"position":""})", {{"position", nullptr}}},
      {"position blanks", "{\"position\":\" \\u00a0 \"}", {{"position", nullptr}}},
      {"position a number", R"({"position":1})", {{"position", nullptr}}},
      {"position short", R"({"position":"short"})", {{"position", "SHORT"}}},
      {"position LONG with blanks", R"({"position":" LONG "})", {{"position", "LONG"}}},
      {"symbol, currency, time frame",
       R"({"symbol":" btc ","waehrung":"usdc","timeframe":" 1h ","margin_mode":"isolated","boerse":"  ",
           "heartbeat":"2026-12-16T14:00:00Z"})",
       {{"symbol", "BTC"},
        {"waehrung", "USDC"},
        {"timeframe", "1h"},
        {"margin_mode", "isolated"},
        {"boerse", nullptr},
        {"heartbeat", "2026-12-16T14:00:00Z"}}},
      {"symbol upper-cased by Unicode rules", R"({"symbol":"straße"})", {{"symbol", "STRASSE"}}},
      {"empty symbol", R"({"symbol":""})", {{"symbol", nullptr}}},
      {"liquidation and per cent alternatives", R"({"liquidation_price":"51000","pnl_percent":2,"balance":"x"})",
       {{"liq_price", 51000.0}, {"pnl_pct", 2.0}, {"balance", nullptr}}},
      {"pruefung a list", R"({"pruefung":[1,2]})", {{"pruefung", nullptr}}},
      {"pruefung an object, whole", R"({"pruefung":{"urteil":"ok","details":{"tage":[1,2]}}})",
       {{"pruefung", {{"urteil", "ok"}, {"details", {{"tage", {1, 2}}}}}}}},
      {"a JSON text as the body", R"("ok")",
       {{"symbol", nullptr}, {"running", false}, {"paused", false}, {"leverage", 0.0}, {"reserve_pct", 0.0},
        {"pruefung", nullptr}, {"entry_px", nullptr}}},
  };
  // The exact members in their exact order, the same for each case: even the body "ok", which has
  // no members at all, yields the full set.
  const std::vector<std::string> keys = {"symbol",      "running",  "paused",    "position",  "entry_px",
                                         "size",        "pnl",      "leverage",  "reserve_pct", "sl_pct",
                                         "timeframe",   "margin_mode", "boerse", "balance",   "waehrung",
                                         "heartbeat",   "liq_price", "pnl_pct",  "pruefung",  "timestamp"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bot->service().script(bot->path("status"), FakeReply::json(c.body));
    const auto answer = call(bot_id);
    // Back to the fake's own reply, so that no scripted body reaches the next case.
    bot->service().unscript(bot->path("status"));
    ASSERT_TRUE(answer.ok) << answer.json;
    // ordered_json keeps the members in the order of the text. The plain Json type sorts them by
    // key, which would make the order check below meaningless.
    const auto value = OrderedJson::parse(answer.json);
    std::vector<std::string> order;
    for (const auto& [key, _] : value.items()) order.push_back(key);
    EXPECT_EQ(order, keys);
    // `value` is const, and operator[] on a const object needs an existing member, so a case may
    // expect only names from `keys`. The conversion to Json brings both sides to one type.
    for (const auto& [key, expected] : c.expected.items()) EXPECT_EQ(Json(value[key]), expected) << key;
    const std::string stamp = value["timestamp"].get<std::string>();
    // The shape of "2026-12-16T14:00:00Z": 20 characters, with the T at index 10 and the Z at
    // index 19. Only the shape is checked, as the moment differs from run to run.
    EXPECT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp.substr(10, 1) + stamp.substr(19), "TZ") << stamp;
  }
  // The request carried the bot's credentials to "<base>/status".
  const auto requests = bot->service().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, bot->path("status"));
  EXPECT_EQ(requests.back().header("X-Control-Secret"), kSecret);
}

TEST_F(BotStatusFake, VpsBotStatusFailures) {
  // A server first met: the pin of that contact is stored even for a 404.
  const auto other = maker.self_signed("other");
  // A server with its own certificate, so the stored pin can be told apart from the one of the
  // fixture's bot.
  test::FakeBot fresh("bot-b", kSecret, other.files);
  const auto fresh_id = add_bot("Beta", fresh.base_url());
  fresh.service().script(fresh.path("status"), FakeReply::json(R"({"detail":"Not Found"})", 404));
  auto answer = call(fresh_id);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Bot antwortet mit 404 Not Found");
  EXPECT_EQ(pin_of(fresh.base_url()), other.sha256);

  bot->service().script(bot->path("status"), FakeReply::text(200, "<html>fertig</html>"));
  answer = call(bot_id);
  EXPECT_FALSE(answer.ok);
  // Only the beginning is compared; the parser's own explanation follows it.
  EXPECT_TRUE(answer.error().starts_with("Antwort unlesbar: parse error at line 1, column 1")) << answer.error();

  bot->service().script(bot->path("status"), FakeReply::json(R"({"running":true} x)"));
  answer = call(bot_id);
  EXPECT_FALSE(answer.ok);
  // The column points at the stray x: the object takes columns 1 to 16, the blank 17, the x 18.
  EXPECT_EQ(answer.error(), "Antwort unlesbar: trailing characters at line 1 column 18");

  // A repeated key is still JSON: the last one counts.
  bot->service().script(bot->path("status"), FakeReply::json(R"({"running":false,"running":true})"));
  answer = call(bot_id);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(Json::parse(answer.json)["running"], true);

  // No bot was added under this number, so the lookup refuses it.
  answer = call(9999);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Den Bot mit der Nummer 9999 gibt es nicht.");

  // A changed certificate: no answer, the URL named.
  bot->use_certificate(other.files);
  // With the script removed the fake would answer normally, so the changed certificate is the only
  // reason left for a failure.
  bot->service().unscript(bot->path("status"));
  answer = call(bot_id);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Bot nicht erreichbar (" + bot->base_url() + "/status): " + std::string(kZertifikatGeaendert));
}

// Unlike the command above, the direct call keeps the bot's own text: "KEIN TRADE" stays as it is
// instead of turning into null. The values are those of the fake's unscripted reply.
TEST_F(BotStatusFake, FetchBotStatus) {
  auto status = fetch_bot_status(bot->base_url());
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->position, "KEIN TRADE");
  EXPECT_EQ(status->leverage, 3u);
  EXPECT_EQ(status->reserve_pct, 20.0);

  // The direct call is strict about types: a leverage of 2.5 is neither rounded nor replaced by
  // null, the whole answer is refused.
  bot->service().script(bot->path("status"), FakeReply::json(R"({"leverage":2.5})"));
  status = fetch_bot_status(bot->base_url());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Antwort unlesbar: invalid type: floating point `2.5`, expected an unsigned 32-bit integer");

  // Plain concatenation: a trailing slash stays.
  bot->service().unscript(bot->path("status"));
  status = fetch_bot_status(bot->base_url() + "/");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Bot antwortet mit 404 Not Found");
  // "/bot-a" from the base URL, the added "/" and then "/status". The recorded target shows that
  // nothing merges the two slashes on the way.
  EXPECT_EQ(bot->service().requests().back().target, "/bot-a//status");
}

TEST_F(BotStatusFake, FetchBotStatusWrongPasswordStoresThePin) {
  const auto other = maker.self_signed("other");
  // This bot wants another password than the stored one, so it answers 401. The pin is stored all
  // the same: learning the certificate does not depend on the password being accepted.
  test::FakeBot fresh("bot-b", "ein-anderes-passwort", other.files);
  auto status = fetch_bot_status(fresh.base_url());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Bot antwortet mit 401 Unauthorized");
  EXPECT_EQ(pin_of(fresh.base_url()), other.sha256);
}

// A round of polls reads the password and the pins before its first request
// and keeps them; the store's later changes reach the next round.
TEST_F(BotStatusFake, ARoundKeepsWhatItReadBeforeItsFirstRequest) {
  const auto other = maker.self_signed("other");
  test::FakeBot fresh("bot-b", kSecret, other.files);  // no pin stored yet
  // Must come before the two writes below: the round holds the password and pins as they are at
  // this moment.
  const auto runde = Runde::lesen({bot->base_url(), fresh.base_url()});
  // From here on the store contradicts the round in both values: a password the bot does not
  // accept and a pin that belongs to another certificate.
  ASSERT_TRUE(credential_store::write_credential("vps_control_secret", "ein-anderes-passwort"));
  ASSERT_TRUE(store_tls_pin(bot->base_url(), other.sha256));

  // Can succeed only with the round's values, as either value from the store would make it fail.
  auto status = fetch_bot_status(bot->base_url(), runde);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(bot->service().requests().back().header("X-Control-Secret"), kSecret);
  // A first contact within the round: the pin it learns is read back for the request itself.
  status = fetch_bot_status(fresh.base_url(), runde);
  EXPECT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(pin_of(fresh.base_url()), other.sha256);

  // Outside the round the store counts again.
  status = fetch_bot_status(bot->base_url());
  ASSERT_FALSE(status.has_value());
  // Password and pin in the store are both wrong now, yet the answer is the certificate error and
  // not a 401: the pin check comes before the bot can judge the password.
  EXPECT_EQ(status.error(), "Bot nicht erreichbar: " + std::string(kZertifikatGeaendert));
}

// Two bots behind one server, neither pinned when the round began: the
// second resumes the first one's TLS session, yet its own check still finds
// no pin of the round, so it too learns the certificate from a bare GET
// before its password leaves.
TEST_F(BotStatusFake, AResumedSessionInARoundIsCheckedLikeAFreshOne) {
  const auto other = maker.self_signed("other");
  test::FakeBot fresh("bot-b", kSecret, other.files);
  // A second base URL on the same server with the same certificate, but with a pin entry of its
  // own.
  const std::string zweiter = fresh.add_slug("bot-c");
  const auto runde = Runde::lesen({fresh.base_url(), zweiter});
  // Without this session store in the round's options there would be nothing to resume, and the
  // test would not reach the case it is about.
  ASSERT_TRUE(runde.options.sitzungen);

  auto status = fetch_bot_status(fresh.base_url(), runde);
  ASSERT_TRUE(status.has_value()) << status.error();
  status = fetch_bot_status(zweiter, runde);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(pin_of(zweiter), other.sha256);

  // For the second bot's requests in order of arrival: did each one carry the password? The first
  // bot's requests are skipped.
  std::vector<bool> mit_passwort;
  for (const auto& r : fresh.service().requests())
    if (r.target.starts_with("/bot-c/")) mit_passwort.push_back(r.has_header("X-Control-Secret"));
  // First the bare request that learns the certificate, then the real one with the password. A
  // single {true} would mean that the password had left before the second bot's own pin check.
  EXPECT_EQ(mit_passwort, (std::vector<bool>{false, true}));
}

TEST_F(BotStatusFake, FetchBotStatusStalledBotFailsAfterFiveSeconds) {
  bot->service().script(bot->path("status"), FakeReply::silent());
  // steady_clock, because a change of the system time must not distort the measured span.
  const auto start = std::chrono::steady_clock::now();
  auto status = fetch_bot_status(bot->base_url());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().starts_with("Bot nicht erreichbar: ")) << status.error();
  // The lower bound shows that the call really waited for its time limit instead of failing at
  // once; the upper one leaves room for a slow machine. The test therefore takes about five
  // seconds.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
}

TEST_F(BotStatusFake, FetchBotStatusUnreachable) {
  // Copied first, because the reset destroys the fake bot and its base_url() with it.
  const std::string url = bot->base_url();
  bot.reset();
  auto status = fetch_bot_status(url);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().starts_with("Bot nicht erreichbar: ")) << status.error();
}

}  // namespace
}  // namespace korvex::vps_client
