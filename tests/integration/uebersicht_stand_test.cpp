// The overview and the checklist against two fake bots over TLS (and a third,
// inactive one), with the refresh clock stepped by the test: who is asked
// when, which flags are written, and what the page gets.
#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "modules/claude_stand/uebersicht.hpp"
#include "support/bot_fleet_app.hpp"

namespace korvex::claude_stand {
namespace {

using Json = nlohmann::ordered_json;

// Fixture with four bots, one for each way of being treated: bot 1 is active with a signal, bot 2
// active without any symbol, bot 3 inactive, bot 4 active but without an account. The overview
// asks the fakes for their status, writes the answers as settings and builds its result from the
// database, so tests set replies and settings first and then compare both sides.
class Uebersicht : public test::BotFleetApp {
 protected:
  void SetUp() override {
    BotFleetApp::SetUp();
    url_b = fleet->add_slug("bot-b");
    url_c = fleet->add_slug("bot-c");
    // Bot 1 has an empty symbol and bot 2 has NULL, so both forms of a missing symbol are covered.
    // Bot 4 does not point at the fleet at all.
    exec("INSERT INTO bot_instances (id, name, base_url, active, account_id, symbol, signal_symbol, signal_timeframe)"
         " VALUES (1, 'Alpha', '" + fleet->base_url() + "', 1, 'main', '', 'BINANCE:BTCUSDT.P', '240'),"
         " (2, 'Beta', '" + url_b + "', 1, 'zweit', NULL, NULL, NULL),"
         " (3, 'Gamma', '" + url_c + "', 0, 'dritt', 'SOL', 'SOLUSDT', '15'),"
         " (4, 'Ohne Konto', 'https://127.0.0.1:1/x', 1, NULL, 'XRP', NULL, NULL)");
  }

  // No value leaves the "zirpel" section out altogether, which is a different answer from a
  // section that says false.
  static std::string status_body(std::optional<bool> angemeldet) {
    Json body = {{"running", true}, {"paused", false}};
    if (angemeldet) body["zirpel"] = {{"angemeldet", *angemeldet}};
    return body.dump();
  }
  std::size_t asked(const std::string& slug) { return fleet->service().hits("/" + slug + "/status"); }
  std::string flag(const std::string& key) {
    // The lock is held until the helper returns, so it is free again before a test calls the
    // overview.
    auto db = state().db.lock();
    auto value = config::read_setting(**db, key);
    return value && *value ? **value : "<none>";
  }
  void setting(const std::string& key, const std::string& value) {
    auto db = state().db.lock();
    ASSERT_TRUE(config::write_setting(**db, key, value));
  }

  // The clock counts in seconds. The closure in abgleich holds a copy of the pointer, so both see
  // the same value, and this member has to be declared first because abgleich is initialised from
  // it.
  std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  AlarmAbgleich abgleich{[n = now] { return n->load(); }};
  std::string url_b, url_c;
};

TEST_F(Uebersicht, BotsAreAskedAtMostOnceAMinute) {
  for (const char* slug : {"bot-a", "bot-b", "bot-c"}) fleet->set_status(slug, status_body(true));
  struct Schritt {
    std::int64_t vorwaerts;
    std::size_t gefragt;
  };
  // Each row is a step of the clock and the total of requests per bot afterwards. Counted from the
  // start, the clock stands at 0, 0, 59, 60, -60, -30 and 120. The bots are asked at 0, at 60 and
  // at 120, each time 60 seconds after the last round. A clock that jumps back triggers no
  // request.
  const std::vector<Schritt> schritte{{0, 1}, {0, 1}, {59, 1}, {1, 2}, {-120, 2}, {30, 2}, {150, 3}};
  for (const auto& s : schritte) {
    *now += s.vorwaerts;
    (void)uebersicht_stand(app.app, abgleich);
    EXPECT_EQ(asked("bot-a"), s.gefragt) << "after " << s.vorwaerts;
    EXPECT_EQ(asked("bot-b"), s.gefragt);
    EXPECT_EQ(asked("bot-c"), s.gefragt) << "an inactive bot is asked as well";
  }
  // Three rounds with three bots make 9, so the fleet received nothing besides the status requests
  // counted above.
  EXPECT_EQ(fleet->service().total_hits(), 9u) << "the bot without an account is never asked";
}

TEST_F(Uebersicht, RegistrationFlagsFollowTheBots) {
  // Bot 1 starts with the opposite of what its answer will say. Bot 2 starts mixed, so overwriting
  // both flags with either value would be noticed. Bot 3 starts with none, so its flags have to be
  // created.
  setting("alarm_1_LONG", "ja");
  setting("alarm_1_SHORT", "ja");
  setting("alarm_2_LONG", "ja");
  setting("alarm_2_SHORT", "nein");
  fleet->set_status("bot-a", status_body(false));
  fleet->set_status("bot-b", status_body(std::nullopt));
  fleet->set_status("bot-c", status_body(true));

  const auto stand = uebersicht_stand(app.app, abgleich);
  EXPECT_EQ(flag("alarm_1_LONG"), "nein");
  EXPECT_EQ(flag("alarm_1_SHORT"), "nein");
  EXPECT_EQ(flag("alarm_2_LONG"), "ja") << "no zirpel section keeps the flags";
  EXPECT_EQ(flag("alarm_2_SHORT"), "nein");
  EXPECT_EQ(flag("alarm_3_LONG"), "ja");
  EXPECT_EQ(flag("alarm_3_SHORT"), "ja");

  ASSERT_EQ(stand.bots.size(), 2u) << "the inactive bot and the one without an account are not listed";
  EXPECT_EQ(stand.bots[0].id, 1);
  // The symbol column is empty, so the coin is derived from the signal symbol: BINANCE:BTCUSDT.P
  // gives BTC. The signal text keeps the full symbol and turns the timeframe 240 into 4h.
  EXPECT_EQ(stand.bots[0].coin, "BTC");
  EXPECT_EQ(stand.bots[0].signal, "BINANCE:BTCUSDT.P · 4h");
  EXPECT_EQ(stand.bots[1].coin, "Beta") << "neither symbol: the name";
  EXPECT_FALSE(stand.bots[1].signal);

  // An unreachable bot keeps what it had.
  fleet->switch_slug("bot-a", test::FakeBot::Verhalten::unauthorized);
  // The first round wrote "nein", so "ja" is put back to make an unwanted write visible. The clock
  // then moves on by 60, since within the same minute the bot would not be asked and the flag
  // would stay for the wrong reason.
  setting("alarm_1_LONG", "ja");
  *now += 60;
  (void)uebersicht_stand(app.app, abgleich);
  EXPECT_EQ(flag("alarm_1_LONG"), "ja");
  EXPECT_EQ(flag("alarm_3_LONG"), "ja");
}

TEST_F(Uebersicht, CardsAndTheNextBotPlan) {
  for (const char* slug : {"bot-a", "bot-b", "bot-c"}) fleet->set_status(slug, status_body(true));
  // No alarm flags are set here. They come from the bots' answers during the call below.
  setting("bot_1_gestartet", "ja");
  setting("bot_2_gestartet", "ja");
  setting("waechter_aktiv", "ja");

  auto stand = uebersicht_stand(app.app, abgleich);
  EXPECT_EQ(stand.weg.lage, "fertig");
  ASSERT_EQ(stand.bots.size(), 2u);
  for (const auto& bot : stand.bots) {
    EXPECT_TRUE(bot.gestartet);
    // True on the very first call, so the flags are refreshed before the cards are built from
    // them.
    EXPECT_TRUE(bot.alarme);
    EXPECT_TRUE(bot.ueberwacht);
  }
  // "fertig": a fresh plan for one more bot.
  const std::vector<std::pair<std::string, std::optional<std::string>>> plan{
      {"strategie", "bericht"}, {"konto", "kein_freies"}, {"bot", "bot"},
      {"start", "start"},       {"waechter", "bot"},      {"alarm", "alarm"}};
  // Fatal because the loop below indexes the steps by the length of the plan.
  ASSERT_EQ(stand.naechster.schritte.size(), 6u);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& s = stand.naechster.schritte[i];
    // The numbers continue after the first six steps of the checklist: index 0 is step 7 and index
    // 5 is step 12.
    EXPECT_EQ(s.nr, i + 7);
    EXPECT_EQ(s.id, plan[i].first);
    EXPECT_EQ(s.fehlt, plan[i].second);
    // A step counts as done exactly when it names nothing missing. All six entries of the plan
    // name something, so none is done.
    EXPECT_EQ(s.erledigt, !plan[i].second.has_value());
    EXPECT_EQ(s.teil, "bot");
  }
  EXPECT_FALSE(stand.naechster.coin);
  EXPECT_FALSE(stand.naechster.asset);
  EXPECT_EQ(stand.naechster.quelle, "");
  EXPECT_FALSE(stand.naechster.begonnen);

  // "weiterer": a report for ETH on 15 minutes that no bot matches.
  setting("optuna_last_report", R"({"bericht":{"symbol":"BINANCE:ETHUSDT.P","timeframe":"15m"}})");
  *now += 60;
  stand = uebersicht_stand(app.app, abgleich);
  EXPECT_EQ(stand.weg.lage, "weiterer");
  // The asset drops the exchange prefix and the ".P" suffix, the coin also drops the quote
  // currency: BINANCE:ETHUSDT.P becomes ETHUSDT and then ETH.
  EXPECT_EQ(stand.naechster.asset, "ETHUSDT · 15m");
  EXPECT_EQ(stand.naechster.coin, "ETH");
  EXPECT_EQ(stand.naechster.quelle, "bericht");
  EXPECT_TRUE(stand.naechster.begonnen);
  ASSERT_EQ(stand.naechster.schritte.size(), 6u);
  // In this state the plan is no fresh one but the second half of the twelve checklist steps.
  // Rebuilding the list from the same database gives the values to compare, with step i of the
  // plan at i + 6.
  const auto schritte = build_schritte(collect_stand(app.app));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(stand.naechster.schritte[i], schritte[i + 6]);
}

TEST_F(Uebersicht, WeiterWithAnEthReportOnFifteenMinutes) {
  for (const char* slug : {"bot-a", "bot-b", "bot-c"}) fleet->set_status(slug, status_body(true));
  setting("bot_1_gestartet", "ja");
  setting("bot_2_gestartet", "ja");
  // A bare coin without exchange or quote currency is taken as it is, so asset and coin both start
  // from ETH. The watch setting is left unset, and the stage is "weiterer" all the same.
  setting("optuna_last_report", R"({"bericht":{"symbol":"ETH","timeframe":"15m"}})");
  const auto stand = uebersicht_stand(app.app, abgleich);
  EXPECT_EQ(stand.weg.lage, "weiterer");
  EXPECT_EQ(stand.naechster.asset, "ETH · 15m");
  EXPECT_EQ(stand.naechster.coin, "ETH");
  EXPECT_TRUE(stand.naechster.begonnen);
}

TEST_F(Uebersicht, PageRecordsKeepTheirMemberOrder) {
  for (const char* slug : {"bot-a", "bot-b", "bot-c"}) fleet->set_status(slug, status_body(false));
  // Json is ordered_json in this file, which keeps members in the order they were added. The
  // default nlohmann::json sorts its keys and would hide a changed order.
  const Json overview = uebersicht_stand(app.app, abgleich);
  std::vector<std::string> keys;
  for (const auto& [key, value] : overview.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"weg", "bots", "naechster"}));
  keys.clear();
  for (const auto& [key, value] : overview["weg"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schritte", "lage", "asset", "quelle"}));
  // Compares the serialised text, which fixes the member order and the value types in one step.
  EXPECT_EQ(overview["bots"][0].dump(),
            R"({"id":1,"name":"Alpha","coin":"BTC","signal":"BINANCE:BTCUSDT.P · 4h","gestartet":false,"alarme":false,)"
            R"("ueberwacht":false})");
  keys.clear();
  for (const auto& [key, value] : overview["naechster"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schritte", "coin", "asset", "quelle", "begonnen"}));

  // The checklist through the real dispatch path: the route alone.
  const auto answer = call("einrichtung_stand");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto checklist = Json::parse(answer.json);
  keys.clear();
  for (const auto& [key, value] : checklist.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schritte", "lage", "asset", "quelle"}));
  EXPECT_EQ(checklist["schritte"].size(), 12u);
  EXPECT_EQ(checklist["schritte"][0].dump(),
            R"({"nr":1,"id":"claude","erledigt":false,"fehlt":"claude","empfohlen":false,"teil":"einmal","ruhend":false})");
}

TEST_F(Uebersicht, PoisonedLockStillAnswers) {
  fleet->set_status("bot-a", status_body(true));
  // Poisoned only after the fake has been set up and before the overview runs, so every database
  // access of the call meets the poisoned lock.
  test::poison_db_lock(state());
  const auto stand = uebersicht_stand(app.app, abgleich);
  EXPECT_TRUE(stand.bots.empty());
  // Without readable data the route falls back to the stage "erster", yet it still lists all
  // twelve steps.
  EXPECT_EQ(stand.weg.lage, "erster");
  EXPECT_EQ(stand.weg.schritte.size(), 12u);
  EXPECT_EQ(asked("bot-a"), 0u) << "the bot list could not be read";
}

}  // namespace
}  // namespace korvex::claude_stand
