// The status record gathered from a real database file, the private keyring
// and "auth.json": the route, the steps and the text as the stored facts
// change, and the record a broken database lock leaves.
#include <gtest/gtest.h>

#include "api/claude/claude_auth.hpp"

#include "app/app_state.hpp"
#include "config/settings.hpp"
#include "modules/claude_stand/app_stand.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::claude_stand {
namespace {

using credential_store::account_key;
using credential_store::write_credential;

class ClaudeStand : public ::testing::Test {
 public:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override { test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }

  void exec(const std::string& sql) {
    auto db = app.app.state()->db.lock();
    (*db)->raw().exec(sql);
  }
  void setting(const std::string& key, const std::string& value) {
    auto db = app.app.state()->db.lock();
    ASSERT_TRUE(config::write_setting(**db, key, value));
  }
  // A Hyperliquid account with all three entries.
  void hyperliquid_account(const std::string& id, const std::string& valid_until_sql) {
    exec("INSERT OR REPLACE INTO hl_accounts (id, name, sort_order, api_valid_until) VALUES ('" + id + "', '" + id +
         "', 1, " + valid_until_sql + ")");
    for (const char* name : {"hl_private_key", "hl_master_address", "hl_account_address"})
      ASSERT_TRUE(write_credential(account_key(name, id), "0xabc"));
  }
  void bot(int id, const std::string& account, const std::string& symbol, const std::string& timeframe,
           int active = 1) {
    exec("INSERT INTO bot_instances (id, name, base_url, active, account_id, signal_symbol, signal_timeframe) VALUES (" +
         std::to_string(id) + ", 'Bot " + std::to_string(id) + "', 'https://127.0.0.1:1/b" + std::to_string(id) +
         "', " + std::to_string(active) + ", " + account + ", " + symbol + ", " + timeframe + ")");
  }
  void done(int id) {
    setting("bot_" + std::to_string(id) + "_gestartet", "ja");
    setting("alarm_" + std::to_string(id) + "_LONG", "ja");
    setting("alarm_" + std::to_string(id) + "_SHORT", "ja");
  }
  void report(const std::string& json) { setting("optuna_last_report", json); }
  std::optional<std::string> fehlt(const AppStand& s, const std::string& id) {
    for (const auto& schritt : build_schritte(s))
      if (schritt.id == id) return schritt.fehlt;
    return "<no step>";
  }

  test::TestApp app;
};

TEST_F(ClaudeStand, FreshInstallationWithTheSeededAccount) {
  const auto s = collect_stand(app.app);
  EXPECT_EQ(s.sprache, "de");
  EXPECT_EQ(s.konten, 1u) << "the seeded account main";
  EXPECT_EQ(s.konto_lage.gesamt, 1u);
  EXPECT_EQ(s.konto_lage.frei_unvollstaendig, 1u);
  EXPECT_FALSE(s.claude);
  EXPECT_EQ(s.weg.lage, "erster");
  EXPECT_EQ(s.weg.quelle, "");
  EXPECT_FALSE(s.weg.asset);
  EXPECT_EQ(s.weg.konto, "unvollstaendig");
  for (const char* id : {"strategie", "bot", "start", "waechter", "alarm"}) EXPECT_TRUE(fehlt(s, id)) << id;
  EXPECT_EQ(fehlt(s, "konto"), "unvollstaendig");
  EXPECT_TRUE(stand_text(s).ends_with("\n- Nächster offener Schritt in der Übersicht: 1 — Claude verbinden"));

  exec("DELETE FROM hl_accounts");
  const auto leer = collect_stand(app.app);
  EXPECT_EQ(leer.weg.konto, "kein_konto");
  EXPECT_EQ(fehlt(leer, "konto"), "kein_konto");
}

TEST_F(ClaudeStand, RoutesFromStoredFacts) {
  struct Fall {
    std::string name;
    std::function<void(ClaudeStand&)> anlegen;
    std::string lage, quelle;
    std::optional<std::string> asset, konto;
    std::optional<std::string> alarm_fehlt;
  };
  const std::vector<Fall> faelle{
      {"two used accounts, unmatched report",
       [](ClaudeStand& t) {
         t.hyperliquid_account("main", "'2099-01-01'");
         t.hyperliquid_account("zweit", "'2099-01-01'");
         t.bot(1, "'main'", "'ETH'", "'15'");
         t.bot(2, "'zweit'", "'SOL'", "NULL", 0);
         t.done(1);
         t.report(R"({"bericht":{"symbol":"BINANCE:btcusdt.P","timeframe":"4h"}})");
       },
       "weiterer", "bericht", "BTCUSDT · 4h", "kein_freies", "alarm"},
      {"full credentials without a validity date",
       [](ClaudeStand& t) { t.hyperliquid_account("main", "NULL"); }, "erster", "", std::nullopt, "datum", "alarm"},
      {"report and a started, unregistered bot",
       [](ClaudeStand& t) {
         t.hyperliquid_account("main", "'2099-01-01'");
         t.bot(3, "'main'", "'BTCUSDT'", "'240'");
         t.setting("bot_3_gestartet", "ja");
         t.setting("alarm_3_LONG", "ja");
         t.report(R"({"results":{"summary":{"asset":"BTCUSDT","timeframe":"4h"}}})");
       },
       "in_arbeit", "bericht", "BTCUSDT · 4h", std::nullopt, "alarm"},
      {"a 4h bot is no match for a 240 report",
       [](ClaudeStand& t) {
         t.bot(3, "'main'", "'BTCUSDT'", "'4h'");
         t.report(R"({"bericht":{"symbol":"BTCUSDT","timeframe":"240"}})");
       },
       "weiterer", "bericht", "BTCUSDT · 4h", "kein_freies", "alarm"},
      {"every bot done, no report",
       [](ClaudeStand& t) {
         t.bot(1, "'main'", "'ETH'", "'15'");
         t.bot(4, "'main'", "'SOL'", "'1D'");
         t.bot(5, "''", "'XRP'", "'5'");
         t.done(1);
         t.done(4);
       },
       "fertig", "bot", "SOL · 1D", std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    exec("DELETE FROM bot_instances; DELETE FROM hl_accounts; DELETE FROM app_settings WHERE key <> 'hl_accounts_seeded'");
    exec("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('main', 'Unterkonto 1', 0)");
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    f.anlegen(*this);
    const auto s = collect_stand(app.app);
    EXPECT_EQ(s.weg.lage, f.lage);
    EXPECT_EQ(s.weg.quelle, f.quelle);
    EXPECT_EQ(s.weg.asset, f.asset);
    EXPECT_EQ(s.weg.konto, f.konto);
    EXPECT_EQ(fehlt(s, "alarm"), f.alarm_fehlt);
    EXPECT_EQ(fehlt(s, "konto"), f.konto);
  }
}

TEST_F(ClaudeStand, LastReportReadings) {
  const std::vector<std::pair<std::string, std::optional<LetzterBericht>>> faelle{
      {R"({"bericht":{"symbol":"BINANCE:btcusdt.P","timeframe":"4h"}})", LetzterBericht{"BTCUSDT", "240"}},
      {R"({"bericht":{"symbol":" eth.P.P ","timeframe":"15m"}})", LetzterBericht{"ETH", "15"}},
      {R"({"bericht":{"symbol":"SOL","timeframe":"1d"}})", LetzterBericht{"SOL", "1D"}},
      {R"({"bericht":{"symbol":"SOL","timeframe":"2 W"}})", LetzterBericht{"SOL", "2W"}},
      {R"({"bericht":{"symbol":"SOL","timeframe":"90"}})", LetzterBericht{"SOL", "90"}},
      {R"({"bericht":{"symbol":"SOL","timeframe":"4x"}})", LetzterBericht{"SOL", "4x"}},
      {R"({"bericht":{"symbol":"SOL","timeframe":"99999999999m"}})", LetzterBericht{"SOL", "99999999999m"}},
      {R"({"bericht":{"symbol":"  ","timeframe":"1h"},"results":{"summary":{"asset":"ada","timeframe":"1h"}}})",
       LetzterBericht{"ADA", "60"}},
      {R"({"bericht":{"symbol":"SOL"}})", LetzterBericht{"SOL", ""}},
      {R"({"bericht":{"symbol":5}})", std::nullopt},
      {R"({"bericht":[1,2]})", std::nullopt},
      {"kein json", std::nullopt},
  };
  for (const auto& [wert, erwartet] : faelle) {
    report(wert);
    auto db = app.app.state()->db.lock();
    EXPECT_EQ(read_last_report(**db), erwartet) << wert;
  }
  exec("DELETE FROM app_settings WHERE key = 'optuna_last_report'");
  auto db = app.app.state()->db.lock();
  EXPECT_FALSE(read_last_report(**db));
}

TEST_F(ClaudeStand, CountsFlagsAndCredentials) {
  hyperliquid_account("main", "date('now', 'localtime', '-3 days')");
  hyperliquid_account("lang", "'2099-12-31'");
  hyperliquid_account("bald", "date('now', 'localtime', '+30 days')");
  hyperliquid_account("spaeter", "date('now', 'localtime', '+31 days')");
  exec("INSERT INTO hl_accounts (id, name, sort_order, api_valid_until) VALUES ('leer', 'leer', 2, 'kein Datum')");
  ASSERT_TRUE(write_credential(account_key("bx_boerse", "okx1"), "okx"));
  exec("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('okx1', 'okx1', 3)");
  for (const char* name : {"bx_api_key", "bx_api_secret"}) ASSERT_TRUE(write_credential(account_key(name, "okx1"), "x"));
  bot(1, "'main'", "'BTC'", "'60'");
  bot(2, "NULL", "'ETH'", "NULL");
  bot(3, "'lang'", "NULL", "'5'", 0);
  exec("INSERT INTO scan_archiv (name, paket) VALUES ('a', '{}'), ('b', '{}')");
  setting("language", "fr");
  setting("server_verbunden", "ja");
  setting("server_vorbereitet", "nein");
  setting("server_ipv4", "Ja");
  setting("engine_bereit", "ja");
  setting("web_panel_eingerichtet", "ja");
  ASSERT_TRUE(write_credential("telegram_token", "t"));
  ASSERT_TRUE(write_credential("vps_base_url", "https://1.2.3.4"));
  ASSERT_TRUE(api::save_claude_auth(app.app, api::ClaudeAuth::ApiKey));

  const auto s = collect_stand(app.app);
  EXPECT_EQ(s.sprache, "fr");
  EXPECT_EQ(s.konten, 6u);
  EXPECT_EQ(s.konten_zugang, 4u) << "four Hyperliquid accounts with their three entries";
  EXPECT_EQ(s.konten_ablauf, 4u);
  EXPECT_EQ(s.konten_ablauf_bald, 2u) << "expired three days ago and 30 days left";
  EXPECT_EQ(s.konto_lage.gesamt, 6u);
  EXPECT_EQ(s.konto_lage.frei_vollstaendig, 2u);
  EXPECT_EQ(s.konto_lage.frei_unvollstaendig, 2u);
  EXPECT_EQ(s.konto_lage.frei_ohne_datum, 0u);
  EXPECT_EQ(s.bots, 2u);
  EXPECT_EQ(s.bots_mit_signal, 1u);
  EXPECT_EQ(s.bots_mit_konto, 1u);
  EXPECT_EQ(s.analysen, 2u);
  EXPECT_TRUE(s.claude);
  EXPECT_FALSE(s.telegram) << "the chat id is missing";
  EXPECT_TRUE(s.server_adresse) << "the base address stands in for the host";
  EXPECT_TRUE(s.vps_adresse);
  EXPECT_FALSE(s.steuer_passwort);
  EXPECT_TRUE(s.web_panel);
  EXPECT_EQ(s.server_verbunden, Tristand::ja);
  EXPECT_EQ(s.server_vorbereitet, Tristand::nein);
  EXPECT_EQ(s.server_ipv4, Tristand::unbekannt);
  EXPECT_EQ(s.engine_bereit, Tristand::ja);
  EXPECT_EQ(s.waechter_aktiv, Tristand::unbekannt);
  EXPECT_EQ(fehlt(s, "server"), "verbindung") << "IPv4 unknown though the server answered";
  EXPECT_EQ(s.weg.lage, "in_arbeit");
  EXPECT_EQ(s.weg.asset, "BTC · 1h");

  ASSERT_TRUE(write_credential("telegram_chat_id", "42"));
  ASSERT_TRUE(write_credential("server_host", "1.2.3.4"));
  ASSERT_TRUE(write_credential("vps_control_secret", "geheim"));
  setting("waechter_aktiv", "nein");
  exec("DELETE FROM bot_instances");
  const auto t = collect_stand(app.app);
  EXPECT_TRUE(t.telegram);
  EXPECT_TRUE(t.steuer_passwort);
  EXPECT_EQ(fehlt(t, "waechter"), "bot") << "the watcher step waits for a bot";
}

TEST_F(ClaudeStand, PoisonedLockGivesTheFallbackRecord) {
  ASSERT_TRUE(write_credential("telegram_token", "t"));
  ASSERT_TRUE(write_credential("telegram_chat_id", "42"));
  ASSERT_TRUE(write_credential("server_host", "1.2.3.4"));
  ASSERT_TRUE(api::save_claude_auth(app.app, api::ClaudeAuth::ApiKey));
  hyperliquid_account("main", "'2099-01-01'");
  setting("server_verbunden", "ja");
  test::poison_db_lock(*app.app.state());

  const auto s = collect_stand(app.app);
  EXPECT_EQ(s.sprache, "");
  EXPECT_EQ(s.konten, 0u);
  EXPECT_EQ(s.konto_lage.gesamt, 0u);
  EXPECT_EQ(s.server_verbunden, Tristand::unbekannt);
  EXPECT_FALSE(s.web_panel);
  EXPECT_EQ(s.weg, (Weg{.asset = std::nullopt, .lage = "erster", .quelle = "", .konto = "kein_konto"}));
  EXPECT_TRUE(s.claude);
  EXPECT_TRUE(s.telegram);
  EXPECT_TRUE(s.server_adresse);
  EXPECT_FALSE(s.vps_adresse);
}

}  // namespace
}  // namespace korvex::claude_stand
