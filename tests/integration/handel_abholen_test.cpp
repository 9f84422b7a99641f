// The trade import through the real dispatch path, against the fake
// Hyperliquid (history answered by window and page size, scripted failures)
// and the fake bot's `handel` route, with the private keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "db/activity_log.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "modules/bot_handel/handel_abholen.hpp"
#include "modules/bot_handel/handel_konten.hpp"
#include "modules/bot_handel/handel_speichern.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_bot_app.hpp"
#include "support/log_capture.hpp"

namespace korvex::bot_handel {
namespace {

using namespace std::chrono_literals;
using test::FakeBot;
using test::FakeHyperliquid;
using test::FakeReply;

// Checks which time windows the import asks for, what it stores and what it answers. A test puts
// accounts, bots and credentials in place with the fixture's helpers, sets the fake's history or
// scripted replies, and then dispatches the command with run(). The outcome is read from the
// answer's records, from the requests the fakes received, and from the rows and activity entries
// in the database. Rows stored by one run decide where the next one starts, so the order of runs
// within a test matters. HandelUeberBot reuses all this for an account whose trades come from a
// bot.
const std::string kSecret = "handel-geheim-7";
const std::string kAdresse = "0x12ab34cd56ef78ab90cd12ef34ab56cd78ef34cd";
// The form of kAdresse that ends up in the `adresse` column: its first six characters, an ellipsis
// and its last four.
const std::string kKurz = "0x12ab…34cd";
// The import's end of time: it is the `endTime` of the requests, so fills a test wants returned
// must lie before it.
constexpr std::int64_t kJetzt = 1'765'000'000'000;  // the injected clock
constexpr std::int64_t kT0 = 1'700'000'000'000;

// Only time, tid and coin vary. The tid has to differ between fills that are meant to be separate
// rows: a fill that comes again with the same tid on the next page is not counted as new.
Json fill(std::int64_t time, std::int64_t tid, const std::string& coin = "BTC") {
  return {{"coin", coin}, {"px", "64000.5"}, {"sz", "0.01"}, {"side", "B"}, {"time", time}, {"dir", "Open Long"},
          {"closedPnl", "0.0"}, {"hash", "0xabc"}, {"oid", tid + 1}, {"tid", tid}, {"fee", "0.1"}, {"feeToken", "USDC"}};
}
Json payment(std::int64_t time, const std::string& coin = "BTC") {
  return {{"time", time}, {"hash", "0x0"}, {"delta", {{"type", "funding"}, {"coin", coin}, {"usdc", "-0.01"},
                                                      {"szi", "0.01"}, {"fundingRate", "0.0000125"}}}};
}
// `count` fills one millisecond apart from `from`.
std::vector<Json> fills(std::size_t count, std::int64_t from = kT0, std::int64_t first_tid = 1) {
  std::vector<Json> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(fill(from + static_cast<std::int64_t>(i), first_tid + i));
  return out;
}

// Holds the fake, the settings and the registry for one test. SetUp() registers the commands, the
// helpers below write the preconditions straight into the database and the keyring, and run() and
// call() go through dispatch().
class HandelAbholen : public test::FakeBotApp {
 protected:
  HandelAbholen() : FakeBotApp(kSecret, "") {}

  void SetUp() override {
    FakeBotApp::SetUp();
    // Both addresses lead to the same fake, so hl.requests() sees a request whichever of the two
    // the import picks.
    settings.hyperliquid = hyperliquid::InfoTarget{hl.base_url(), hl.base_url()};
    // Short enough that six waits cost a test next to nothing. It is also why the log lines
    // checked below read "in 0 s".
    settings.pause_nach_429 = 1ms;
    settings.uhr = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(kJetzt)); };
    // The lambda reads `settings` when the command runs, not when it is registered. A test can
    // therefore point settings.hyperliquid at another fake later without registering again.
    registry.add<"bot_handel_abholen">([this](App& a) { return bot_handel_abholen(a, settings); });
    register_settings_commands(registry);
    // The fixture's bot belongs to no account until a test says so.
  }

  // Takes the database lock for the length of the call, so it must not be called while the caller
  // holds that lock itself. The text may hold several statements separated by semicolons.
  void sql(const std::string& text) {
    auto db = app.app.state()->db.lock();
    (*db)->raw().exec(text);
  }
  // Each account gets sort_order 0, so that column cannot be what puts the accounts in order in
  // the answers. The values go into the SQL unescaped: a quote in a name would break the
  // statement.
  void account(const std::string& id, const std::string& name, bool testnet = false) {
    sql("INSERT OR REPLACE INTO hl_accounts (id, name, sort_order, testnet) VALUES ('" + id + "', '" + name + "', 0, " +
        (testnet ? "1" : "0") + ")");
  }
  // Without a URL the bot gets an address on port 9 of loopback that no fake serves. That is
  // enough for accounts whose bot is only named in the answer and not asked.
  void bot_on(const std::string& id, const std::string& name, const std::string& url = "") {
    const auto row = add_bot(name, url.empty() ? "https://127.0.0.1:9/" + name : url);
    sql("UPDATE bot_instances SET account_id = '" + id + "' WHERE id = " + std::to_string(row));
  }
  // The ASSERT leaves only this helper, not the test: after a failed write the test is marked as
  // failed but goes on.
  void credential(const std::string& key, const std::string& value) {
    ASSERT_TRUE(credential_store::write_credential(key, value));
  }
  // One Hyperliquid account "main" with a bot and its address.
  void hyperliquid_account(const std::string& boerse = "") {
    // The bot is needed even though it is not asked: an account is answered with the names of its
    // bots, and without any bot the answer is an empty list.
    account("main", "Hauptkonto");
    bot_on("main", "BTC Bot");
    credential("hl_account_address__main", kAdresse);
    if (!boerse.empty()) credential("bx_boerse__main", boerse);
  }

  // Dispatches one command and waits for its answer. If none comes, the test fails and an empty
  // Answer is returned, so the caller can go on without checking. It does not judge `ok`, which
  // makes it the helper for commands expected to be refused.
  test::Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    test::Call c(command, std::move(args));
    EXPECT_TRUE(dispatch(registry, app.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(test::Answer{});
  }
  // For runs that must succeed as a command. An account's failure still counts as success here,
  // because it is reported in that account's `fehler`; use call() where the whole command is
  // refused.
  Json run() {
    const auto answer = call("bot_handel_abholen");
    EXPECT_TRUE(answer.ok) << answer.json;
    return Json::parse(answer.json);
  }
  // The bodies of the requests of one kind, in order.
  std::vector<Json> asked(const std::string& type) {
    std::vector<Json> out;
    for (const auto& r : hl.requests()) {
      // Parsed without exceptions: a body that is not JSON gives a discarded value, fails
      // is_object() and is left out.
      const auto body = Json::parse(r.body, nullptr, false);
      if (body.is_object() && body.value("type", "") == type) out.push_back(body);
    }
    return out;
  }
  // The `startTime` values in request order show the paging: {0, kT0 + 1999} means a first request
  // from the beginning and one more from the newest fill of page one.
  std::vector<std::int64_t> starts(const std::string& type) {
    std::vector<std::int64_t> out;
    for (const auto& body : asked(type)) out.push_back(body["startTime"].get<std::int64_t>());
    return out;
  }
  // Messages of category "bot" only, newest first, so front() is the entry of the latest run.
  std::vector<std::string> activity() {
    std::vector<std::string> out;
    auto entries = db::get_recent_activity(*app.app.state(), 500);
    if (entries)
      for (const auto& e : *entries)
        if (e.category == "bot") out.push_back(e.message);
    return out;
  }
  // Despite the parameter's name it takes a complete SELECT, and returns the first column of its
  // first row. Like sql() it takes the database lock.
  std::int64_t count(const std::string& where) {
    auto db = app.app.state()->db.lock();
    return (*db)->raw().execAndGet(where).getInt64();
  }
  // The whole record of one account. A missing `fehler` is written as JSON null rather than left
  // out, so a comparison with the answer also fails when the key is absent.
  static Json record(const std::string& konto, const std::string& name, std::uint32_t trades, std::uint32_t funding,
                     std::uint32_t unreadable, std::optional<std::string> fehler) {
    Json r;
    r["konto"] = konto;
    r["name"] = name;
    r["neue_trades"] = trades;
    r["neue_finanzierungen"] = funding;
    r["unlesbar"] = unreadable;
    r["fehler"] = fehler ? Json(*fehler) : Json();
    return r;
  }

  FakeHyperliquid hl;
  AbholEinstellungen settings;
  CommandRegistry registry;
};

TEST_F(HandelAbholen, AFullPageAsksAgainFromItsNewestTimeAndFundingStartsAtTheOldestFill) {
  hyperliquid_account();
  auto history = fills(2000);
  // The control character in the coin must not make the fill unreadable: the answer below still
  // counts 2001 trades and 0 in `unlesbar`.
  history.push_back(fill(kT0 + 5000, 99'999, "ETH\x01"));  // outside no window: a later fill
  hl.set_history(history, {payment(kT0 - 10), payment(kT0 + 100), payment(kT0 + 200, "ETH")});
  test::LogCapture log({kLogTarget});
  const Json answer = run();
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 2001, 2, 0, std::nullopt)}));
  // Page one holds 2000 fills, the newest at kT0 + 1999, and is full. The second request starts at
  // that same time, gets that fill again plus the one at kT0 + 5000, and with 2 of 2000 is the
  // last. New rows: 2000 + 1 = 2001.
  EXPECT_EQ(starts("userFillsByTime"), (std::vector<std::int64_t>{0, kT0 + 1999}));
  // Funding from the oldest fill stored by this very run: the earlier payment is not asked for.
  EXPECT_EQ(starts("userFunding"), (std::vector<std::int64_t>{kT0}));
  const auto requests = hl.requests();
  ASSERT_FALSE(requests.empty());
  // Compared as text, so the order of the keys and the missing spaces count too. `aggregateByTime`
  // belongs to the fills request alone; the funding request below goes without it.
  EXPECT_EQ(requests.front().body, R"({"type":"userFillsByTime","user":")" + kAdresse +
                                       R"(","startTime":0,"endTime":)" + std::to_string(kJetzt) +
                                       R"(,"aggregateByTime":false})");
  EXPECT_EQ(requests.back().body, R"({"type":"userFunding","user":")" + kAdresse + R"(","startTime":)" +
                                      std::to_string(kT0) + R"(,"endTime":)" + std::to_string(kJetzt) + "}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_handel WHERE konto = 'main' AND adresse = '" + kKurz + "'"), 2001);
  EXPECT_EQ(activity(), (std::vector<std::string>{R"(t:{"k":"history_fetched","p":{"trades":2001,"funding":2}})"}));
  EXPECT_EQ(log.text(), "");

  // A page of 1999 is the last one; the next run starts at the newest stored fill.
  auto before = hl.requests().size();
  // The fill at kT0 + 5000 and the payment at kT0 + 200 come back, because a window includes its
  // start, but both are stored already and count as 0 new. Funding now starts at the newest stored
  // payment, no longer at the oldest fill.
  const Json again = run();
  EXPECT_EQ(again, Json::array({record("main", "BTC Bot", 0, 0, 0, std::nullopt)}));
  const auto fills_asked = starts("userFillsByTime");
  EXPECT_EQ(fills_asked.back(), kT0 + 5000);
  EXPECT_EQ(starts("userFunding").back(), kT0 + 200);
  EXPECT_EQ(hl.requests().size(), before + 2);
  EXPECT_EQ(activity().size(), 1u);  // nothing new: no second entry
}

TEST_F(HandelAbholen, ThePageSizeDecidesAndAFullMillisecondMovesOnByOne) {
  struct Case {
    std::string name;
    std::vector<Json> history;
    std::vector<std::int64_t> starts;
    std::uint32_t stored;
  };
  // 2000 fills that share one time and differ only in tid. The second request, from kT0, gets the
  // same full page again, so its newest time equals its start. Only stepping to kT0 + 1 gets past
  // it and reaches the fill at kT0 + 5.
  std::vector<Json> same_ms;
  for (int i = 0; i < 2000; ++i) same_ms.push_back(fill(kT0, i + 1));
  same_ms.push_back(fill(kT0 + 5, 5000));
  const std::vector<Case> cases = {
      {"1999 fills", fills(1999), {0}, 1999},
      {"2000 fills", fills(2000), {0, kT0 + 1999}, 2000},
      {"2000 in one millisecond", same_ms, {0, kT0, kT0 + 1}, 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to an empty store, otherwise the next case would start at the newest fill of the one
    // before instead of at 0. The fixture's own bot goes too; none of the cases needs it.
    sql("DELETE FROM bot_handel; DELETE FROM bot_instances; DELETE FROM hl_accounts;");
    hyperliquid_account();
    // A fake of its own for each case, so its request list holds this case's requests alone. The
    // settings point at it only while it lives, hence the new address in each pass before run().
    test::FakeHyperliquid fresh;
    settings.hyperliquid = hyperliquid::InfoTarget{fresh.base_url(), fresh.base_url()};
    fresh.set_history(c.history, {});
    const Json answer = run();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["neue_trades"], c.stored);
    std::vector<std::int64_t> asked_from;
    for (const auto& r : fresh.requests()) {
      const auto body = Json::parse(r.body);
      if (body["type"] == "userFillsByTime") asked_from.push_back(body["startTime"]);
    }
    EXPECT_EQ(asked_from, c.starts);
  }
}

TEST_F(HandelAbholen, FillsComeWholeWhicheverEndHyperliquidAnswersFirst) {
  // 5,000 fills, three to a millisecond, so that every page ends inside a
  // millisecond whose other fills lie on the next page.
  std::vector<Json> history;
  // The division groups the fills: i = 0 is alone at kT0, i = 1 to 3 lie at kT0 + 1, i = 4 to 6 at
  // kT0 + 2. The last, i = 4999, lies at kT0 + 1667.
  for (std::int64_t i = 0; i < 5000; ++i) history.push_back(fill(kT0 + (i + 2) / 3, i + 1));
  struct Case {
    std::string name;
    bool newest_first;
    std::vector<FillFenster> windows;
  };
  const std::int64_t newest = kT0 + (4999 + 2) / 3;
  // Oldest first, page one ends with i = 1999 at kT0 + 667, page two holds i = 1999 to 3998 and
  // ends at kT0 + 1333, and page three takes i = 3997 to 4999. Newest first, the end of the window
  // moves instead: page one reaches down to i = 3000 at kT0 + 1000, page two to i = 1001 at kT0 +
  // 334, and page three takes the remaining 1003. Either way 5003 fills arrive for 5000 rows.
  const std::vector<Case> cases = {
      {"oldest first", false,
       {{0, kJetzt}, {kT0 + (1999 + 2) / 3, kJetzt}, {kT0 + (3997 + 2) / 3, kJetzt}}},
      {"newest first", true,
       {{0, kJetzt}, {0, kT0 + (3000 + 2) / 3}, {0, kT0 + (1001 + 2) / 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM bot_handel; DELETE FROM bot_instances; DELETE FROM hl_accounts;");
    hyperliquid_account();
    test::FakeHyperliquid fresh;
    settings.hyperliquid = hyperliquid::InfoTarget{fresh.base_url(), fresh.base_url()};
    fresh.set_history(history, {});
    fresh.set_fills_newest_first(c.newest_first);
    const Json answer = run();
    EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 5000, 0, 0, std::nullopt)}));
    std::vector<FillFenster> windows;
    for (const auto& r : fresh.requests()) {
      const auto body = Json::parse(r.body);
      if (body["type"] == "userFillsByTime") windows.push_back({body["startTime"].get<std::int64_t>(), body["endTime"].get<std::int64_t>()});
    }
    EXPECT_EQ(windows, c.windows);
    // Distinct tids and rows are counted separately: the first shows that no fill is lost at a
    // page's edge, the second that the repeated ones are not stored twice.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT tid) FROM bot_handel"), 5000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bot_handel"), 5000);
    EXPECT_EQ(count("SELECT MIN(tid) FROM bot_handel"), 1);
    EXPECT_EQ(count("SELECT MAX(zeit) FROM bot_handel"), newest);
  }
}

TEST_F(HandelAbholen, NewestFirstPagesAreStoredOnlyWhenAllHaveArrived) {
  // A run broken off after the newest page stores nothing: the next run would
  // go on from the newest stored fill and never ask for the older ones.
  hyperliquid_account();
  hl.set_history(fills(4500), {});
  hl.set_fills_newest_first(true);
  // std::nullopt lets a request through to the history, so page one is answered normally and the
  // second request gets the 500. With the script used up, the next run() is answered in full.
  hl.script_run({std::nullopt, FakeHyperliquid::server_error()});
  const Json broken = run();
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_TRUE(broken[0]["fehler"].is_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_handel"), 0);
  const Json whole = run();
  EXPECT_EQ(whole, Json::array({record("main", "BTC Bot", 4500, 0, 0, std::nullopt)}));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT tid) FROM bot_handel"), 4500);
}

TEST_F(HandelAbholen, FortyFullPagesThenTheFundingWithoutError) {
  hyperliquid_account();
  // 81,960 fills, one page more than a run fetches. Page one brings 2000 new fills and each of the
  // next 39 brings 1999, because it repeats one: 2000 + 39 * 1999 = 79,961. The remaining 1999
  // wait for the next run, and stopping there is not an error.
  hl.set_history(fills(2000 + 40 * 1999), {payment(kT0 + 1)});
  const Json answer = run();
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 2000 + 39 * 1999, 1, 0, std::nullopt)}));
  EXPECT_EQ(asked("userFillsByTime").size(), 40u);
  EXPECT_EQ(asked("userFunding").size(), 1u);
  // The next run goes on from the newest stored fill.
  run();
  // Index 40 is the first request of the second run. The newest stored fill is number 79,961,
  // which lies at kT0 + 79,960.
  EXPECT_EQ(starts("userFillsByTime")[40], kT0 + 2000 + 39 * 1999 - 1);
}

TEST_F(HandelAbholen, NothingStoredAsksNoFundingAndTheExchangeTextTakesTheHyperliquidPath) {
  // Spaces and capitals around the stored exchange text must not matter: the account is treated
  // like one without any such entry and its bot is not asked.
  hyperliquid_account(" Hyperliquid ");
  hl.set_history({}, {payment(kT0)});
  const Json answer = run();
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 0, 0, 0, std::nullopt)}));
  EXPECT_EQ(asked("userFillsByTime").size(), 1u);
  // The funding window starts at the oldest stored fill, so without one there is no start. The
  // payment in the history stays unfetched.
  EXPECT_EQ(asked("userFunding").size(), 0u);
  EXPECT_EQ(bot->service().total_hits(), 0u);
  EXPECT_TRUE(activity().empty());
}

TEST_F(HandelAbholen, RateLimitsAreTriedAgainUpToSixTimes) {
  hyperliquid_account();
  hl.set_history(fills(5000), {});
  // Pages one and two answer, page three is refused once and then answered.
  hl.script_run({std::nullopt, std::nullopt, FakeHyperliquid::rate_limited()});
  test::LogCapture log({kLogTarget});
  Json answer = run();
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 5000, 0, 0, std::nullopt)}));
  // The refused request is repeated with the same start, kT0 + 3998, so nothing is skipped. The
  // page then brings 1002 fills, one of them known.
  EXPECT_EQ(starts("userFillsByTime"), (std::vector<std::int64_t>{0, kT0 + 1999, kT0 + 3998, kT0 + 3998}));
  EXPECT_TRUE(log.contains("info korvex_core_lib::modules::bot_handel: Hyperliquid bremst (429) — Versuch 1 in 0 s"))
      << log.text();

  // Seven refusals in a row end the account with the seventh's text; what was stored stays.
  sql("DELETE FROM bot_handel");
  // One page goes through, then the second page's request is refused seven times: the first
  // attempt and six retries. That makes 1 + 7 = 8 requests, and the 2000 fills of page one stay
  // stored because oldest-first pages are written as they arrive.
  hl.script_run({std::nullopt, FakeHyperliquid::rate_limited(), FakeHyperliquid::rate_limited(),
                 FakeHyperliquid::rate_limited(), FakeHyperliquid::rate_limited(), FakeHyperliquid::rate_limited(),
                 FakeHyperliquid::rate_limited(), FakeHyperliquid::rate_limited()});
  const auto before = asked("userFillsByTime").size();
  answer = run();
  const std::string text = "Hyperliquid antwortet mit 429: 429 Too Many Requests";
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 2000, 0, 0, text)}));
  EXPECT_EQ(asked("userFillsByTime").size(), before + 8);
  EXPECT_TRUE(log.contains("Versuch 6 in 0 s"));
  EXPECT_FALSE(log.contains("Versuch 7"));
  EXPECT_TRUE(log.contains("warning korvex_core_lib::modules::bot_handel: Handel von „main“ nicht vollständig "
                           "abgeholt: " + text));
  EXPECT_EQ(activity().size(), 2u);  // the 2000 stored before the failure count

  // Other failures are not tried again.
  hl.script_run({FakeHyperliquid::server_error()});
  answer = run();
  // Only one reply is scripted, so a retry would have been answered from the history and left
  // `fehler` null. The text shows that the import gave up at the first 500.
  EXPECT_EQ(answer[0]["fehler"], "Hyperliquid antwortet mit 500: ");
  hl.script_run({FakeHyperliquid::html_page()});
  answer = run();
  EXPECT_TRUE(answer[0]["fehler"].get<std::string>().starts_with("Antwort unlesbar: ")) << answer;
}

TEST_F(HandelAbholen, AccountsInOrderWithoutTestNetAndWithoutAddress) {
  account("b_test", "Testnetz", true);
  bot_on("b_test", "Test-Bot");
  // The test net account has a usable address, so it is its `testnet` flag that keeps it out of
  // the answer, not a missing credential.
  credential("hl_account_address__b_test", kAdresse);
  account("a_leer", "Ohne Adresse");
  bot_on("a_leer", "Leer-Bot");
  account("c_privat", "Falsch");
  bot_on("c_privat", "Zwei");
  bot_on("c_privat", "Eins");
  // 64 hex digits after 0x is the length of a private key; an address has 40. The value must be
  // refused before it is sent anywhere, which the hit count of 0 below confirms.
  credential("hl_account_address__c_privat", "0x" + std::string(64, 'a'));
  hl.set_history({}, {});
  test::LogCapture log({kLogTarget});
  const Json answer = run();
  // The accounts do not come in order of name: "Ohne Adresse" stands before "Falsch". The bots of
  // one account keep the order in which they were added, so "Zwei" precedes "Eins".
  EXPECT_EQ(answer,
            Json::array({record("a_leer", "Leer-Bot", 0, 0, 0, std::string(kKeineAdresse)),
                         record("c_privat", "Zwei / Eins", 0, 0, 0,
                                "Account Address: Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x "
                                "40 Zeichen. Den Private Key bitte nirgends sonst eintragen als bei „Private Key“.")}));
  EXPECT_EQ(hl.total_hits(), 0u);
  EXPECT_EQ(log.text(), "");
}

TEST_F(HandelAbholen, NoBotsAnswerAnEmptyListAndAPoisonedLockRejects) {
  // The fixture's bot exists but belongs to no account, and so gives no record.
  EXPECT_EQ(run(), Json::array());
  EXPECT_TRUE(activity().empty());
  test::poison_db_lock(*app.app.state());
  // call() instead of run(), which would fail the test on an answer that is not ok. Unlike the
  // failure of one account, an unreadable database refuses the whole command.
  const auto answer = call("bot_handel_abholen");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Die Datenbank war nicht lesbar.");
}

TEST_F(HandelAbholen, OneNewFundingPaymentAloneWritesTheEntry) {
  hyperliquid_account();
  hl.set_history(fills(3), {});
  run();
  ASSERT_EQ(activity().size(), 1u);
  // The same three fills again, so the payment is the only news. No payment is stored yet, so
  // funding is still asked from the oldest fill at kT0, and the one at kT0 + 2 lies in that
  // window.
  hl.set_history(fills(3), {payment(kT0 + 2)});
  const Json answer = run();
  EXPECT_EQ(answer, Json::array({record("main", "BTC Bot", 0, 1, 0, std::nullopt)}));
  EXPECT_EQ(activity().front(), R"(t:{"k":"history_fetched","p":{"trades":0,"funding":1}})");
}

TEST_F(HandelAbholen, TheDatabaseAnswersWhileAPageIsOnTheWayAndABotGoneMeanwhileIsNamed) {
  hyperliquid_account();
  account("okx_konto", "OKX-Konto");
  sql("UPDATE bot_instances SET account_id = 'okx_konto' WHERE id = " + std::to_string(bot_id));
  credential("bx_boerse__okx_konto", "OKX");
  hl.set_history(fills(10), {});
  // The account "main" comes before "okx_konto", so the held request is its fills page, and the
  // other account is still to come when its bot is deleted below.
  hl.hold_next();
  test::Call import("bot_handel_abholen", nlohmann::json::object());
  ASSERT_TRUE(dispatch(registry, app.app, import.invocation));
  ASSERT_TRUE(hl.wait_until_held(20s));
  // Needs the database lock. It could not be answered here if the import kept that lock while
  // waiting for the page.
  const auto setting = call("get_setting", {{"key", "language"}});
  EXPECT_TRUE(setting.ok);
  EXPECT_EQ(setting.json, R"("de")");
  // Shows that the setting was answered during the import and not after it.
  EXPECT_FALSE(import.answered_now());
  // The record still carries the name "Alpha", because the accounts and their bots were listed at
  // the start of the run. The bot itself is looked up again when its account's turn comes, and is
  // gone by then.
  sql("DELETE FROM bot_instances WHERE account_id = 'okx_konto'");
  test::LogCapture log({kLogTarget});
  hl.release();
  auto answer = import.wait();
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(Json::parse(answer->json),
            Json::array({record("main", "BTC Bot", 10, 0, 0, std::nullopt),
                         record("okx_konto", "Alpha", 0, 0, 0, std::string(kKeinBot))}));
  EXPECT_TRUE(log.contains("Handel von „okx_konto“ (okx) nicht vollständig abgeholt: " + std::string(kKeinBot)));
  EXPECT_EQ(bot->service().total_hits(), 0u);
}

// Accounts of other exchanges, through their first bot.
class HandelUeberBot : public HandelAbholen {
 protected:
  // The fixture's bot, served by the fake, becomes the account's first bot; the second has an
  // address nothing answers. " OKX " with spaces and capitals must end up as "okx", the value
  // stored in `adresse`.
  void SetUp() override {
    HandelAbholen::SetUp();
    account("okx_konto", "OKX-Konto");
    sql("UPDATE bot_instances SET account_id = 'okx_konto' WHERE id = " + std::to_string(bot_id));
    bot_on("okx_konto", "Zweiter Bot", "https://127.0.0.1:9/zweiter");
    credential("bx_boerse__okx_konto", " OKX ");
  }
};

TEST_F(HandelUeberBot, TheFirstBotAnswersTheTradesOfItsExchange) {
  // The third entry has no time and cannot be stored. It counts in `unlesbar` and is logged, but
  // does not keep the two readable fills from being stored.
  bot->set_handel(FakeBot::Handel::listen, {fill(kT0, 1), fill(kT0 + 10, 2), Json{{"coin", "BTC"}}},
                  {payment(kT0 + 1), payment(kT0 + 2)});
  test::LogCapture log({kLogTarget});
  Json answer = run();
  EXPECT_EQ(answer, Json::array({record("okx_konto", "Alpha / Zweiter Bot", 2, 2, 1, std::nullopt)}));
  auto requests = bot->service().requests();
  // One request brings fills and funding together, each with its own start: `ab` and
  // `ab_finanzierung`. Both are 0 while nothing is stored.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, bot->path("handel") + "?ab=0&ab_finanzierung=0");
  EXPECT_EQ(requests[0].header("X-Control-Secret"), kSecret);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_handel WHERE konto = 'okx_konto' AND adresse = 'okx'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_finanzierung WHERE konto = 'okx_konto' AND adresse = 'okx'"), 2);
  EXPECT_TRUE(log.contains("Ausführung von Hyperliquid unlesbar: {\"coin\":\"BTC\"}"));

  // Next run: fills from the newest, funding from the newest payment (the
  // entry without a time is no longer in the bot's answer).
  answer = run();
  EXPECT_EQ(answer, Json::array({record("okx_konto", "Alpha / Zweiter Bot", 0, 0, 0, std::nullopt)}));
  EXPECT_EQ(bot->service().requests().back().target,
            bot->path("handel") + "?ab=" + std::to_string(kT0 + 10) + "&ab_finanzierung=" + std::to_string(kT0 + 2));
  EXPECT_EQ(hl.total_hits(), 0u);
}

TEST_F(HandelUeberBot, TheBotsRefusalsBecomeTheAccountsError) {
  struct Case {
    std::string name;
    FakeBot::Handel mode;
    std::string fehler;  // empty: none
  };
  const std::string lead = "Bot meldet beim Abholen des Handels: ";
  // None of these replies stores anything, so each later request still starts at 0 and the cases
  // do not affect one another. The first shows that an ok without lists counts as an empty result,
  // not as a failure.
  const std::vector<Case> cases = {
      {"ok without lists", FakeBot::Handel::ohne_listen, ""},
      {"hyperliquid bot", FakeBot::Handel::nur_hyperliquid, lead + "nur_andere_boersen"},
      {"exchange failed", FakeBot::Handel::boerse_fehler, lead + "ExchangeNotAvailable: okx GET https://www.okx.com 503"},
      {"proxy page", FakeBot::Handel::gateway_seite, lead + "502 Bad Gateway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bot->set_handel(c.mode);
    const Json answer = run();
    EXPECT_EQ(answer, Json::array({record("okx_konto", "Alpha / Zweiter Bot", 0, 0, 0,
                                          c.fehler.empty() ? std::nullopt : std::optional(c.fehler))}));
  }
  // A wrong control password: 401 with its status word.
  credential("vps_control_secret", "falsch");
  // The wrong password stays in the keyring for the rest of the test. The replies scripted below
  // are given regardless of it.
  Json answer = run();
  EXPECT_EQ(answer[0]["fehler"], lead + "unauthorized");
  // Statuses without a readable word: the HTTP status line.
  bot->service().script(bot->path("handel"), FakeReply::json(R"({"status":"ok","fehler":5})", 503));
  answer = run();
  EXPECT_EQ(answer[0]["fehler"], lead + "503 Service Unavailable");
  // Even HTTP 200 is a failure when `status` is not the text "ok".
  bot->service().script(bot->path("handel"), FakeReply::json(R"({"status":7})", 200));
  answer = run();
  EXPECT_EQ(answer[0]["fehler"], lead + "200 OK");
  // A redirect is not followed: the password never travels to another host.
  test::FakeService elsewhere("anderswo");
  FakeReply moved = FakeReply::json("{}", 302);
  moved.headers = {{"Location", elsewhere.base_url() + "/handel"}};
  bot->service().script(bot->path("handel"), moved);
  answer = run();
  EXPECT_EQ(answer[0]["fehler"], lead + "302 Found");
  EXPECT_EQ(elsewhere.total_hits(), 0u);
  // A changed certificate: the request is not sent at all.
  const auto hits = bot->service().total_hits();
  // The count of hits is taken before the swap. An unchanged count afterwards shows that the
  // connection ended at the certificate, before the request with the secret in its header was
  // sent.
  bot->use_certificate(maker.self_signed("fremd").files);
  answer = run();
  EXPECT_EQ(answer[0]["fehler"], "Bot nicht erreichbar (" + bot->base_url() + "/handel?ab=0&ab_finanzierung=0): " +
                                     std::string(vps_client::kZertifikatGeaendert));
  EXPECT_EQ(bot->service().total_hits(), hits);
  // Back to the known certificate; otherwise the next run would fail for that reason and not reach
  // the closed connection.
  bot->use_certificate(made.files);
  // An unreachable bot is named with its address.
  bot->service().script(bot->path("handel"), FakeReply::closed());
  answer = run();
  // Only the beginning is compared, since the rest is the transport's own wording. The address
  // appears with its query, but the secret travels in a header and is not part of it.
  EXPECT_TRUE(answer[0]["fehler"].get<std::string>().starts_with(
      "Bot nicht erreichbar (" + bot->base_url() + "/handel?ab=0&ab_finanzierung=0): "))
      << answer;
}

}  // namespace
}  // namespace korvex::bot_handel
