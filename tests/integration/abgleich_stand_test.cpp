// The export of the local state from a database made by the schema, with the
// real Secret Service: one golden map over the edge rows, independent of the
// rows' order, and rows that do not read left out without harm to the lock.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/json_dump.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/stand.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using Schritt = std::function<void(db::Connection&)>;

void sql(db::Connection& c, const std::string& text) { c.raw().exec(text); }

// The rows of the edge cases, each a step of its own so that they can be
// inserted in either order.
std::vector<Schritt> zeilen() {
  return {
      [](db::Connection& c) { ASSERT_TRUE(config::write_setting(c, "server_ipv4", "")); },
      [](db::Connection& c) { ASSERT_TRUE(config::write_setting(c, "claude_model", "claude-opus")); },
      [](db::Connection& c) { ASSERT_TRUE(config::write_setting(c, "theme", "dark")); },  // stays here
      [](db::Connection& c) {
        // The seeded account "main" with a name and a creation time of its own.
        sql(c, "UPDATE hl_accounts SET name = 'Haupt', sort_order = 1, created_at = '2026-01-01 00:00:00' "
               "WHERE id = 'main'");
      },
      [](db::Connection& c) {
        sql(c, "INSERT INTO hl_accounts (id, name, sort_order, api_valid_until, testnet) VALUES "
               "('zweit', 'Zweit', 2, '2027-03-01', 1)");
      },
      [](db::Connection& c) { sql(c, "INSERT INTO hl_accounts (id, name) VALUES (NULL, 'ohne id')"); },
      [](db::Connection& c) {
        sql(c, "INSERT INTO bot_instances (name, base_url, symbol, account_id, signal_symbol, signal_timeframe) "
               "VALUES ('Eins', 'https://s.example/eins', 'ETH', 'main', 'ETHUSDT', '15')");
      },
      [](db::Connection& c) {
        sql(c, "INSERT INTO bot_instances (name, base_url, active) VALUES ('Zwei', 'https://s.example/zwei', 0)");
      },
      // A name that is not UTF-8: the row does not read and is left out.
      [](db::Connection& c) {
        sql(c, "INSERT INTO bot_instances (name, base_url) VALUES (CAST(X'C328' AS TEXT), 'https://s.example/kaputt')");
      },
      [](db::Connection& c) {
        SQLite::Statement s(c.raw(),
                            "INSERT INTO scan_archiv (name, symbol, rendite, profit_factor, trades, paket, "
                            "gespeichert_am) VALUES ('Lauf', 'BTC', ?1, 1.5, 12, X'00FF10', '2026-02-03 04:05:06')");
        s.bind(1, std::numeric_limits<double>::infinity());
        s.exec();
      },
      // The same name and time twice: one entry, the row read later.
      [](db::Connection& c) {
        sql(c, "INSERT INTO scan_archiv (name, rendite, paket, gespeichert_am) VALUES "
               "('Doppelt', 0.1, 'a', '2026-01-01 00:00:00')");
        sql(c, "INSERT INTO scan_archiv (name, rendite, paket, gespeichert_am) VALUES "
               "('Doppelt', 2.0, 'b', '2026-01-01 00:00:00')");
      },
      [](db::Connection& c) {
        sql(c, "INSERT INTO scan_archiv (name, endkapital, paket, gespeichert_am) VALUES ('Ohne Zeit', -3e-7, '{}', NULL)");
      },
  };
}

// The flags of the first bot, whatever id it got.
void merker(db::Connection& c) {
  SQLite::Statement id(c.raw(), "SELECT id FROM bot_instances WHERE name = 'Eins'");
  ASSERT_TRUE(id.executeStep());
  const auto n = id.getColumn(0).getInt64();
  ASSERT_TRUE(config::write_setting(c, "bot_" + std::to_string(n) + "_gestartet", "ja"));
  ASSERT_TRUE(config::write_setting(c, "alarm_" + std::to_string(n) + "_SHORT", "nein"));
}

std::string kompakt(const abgleich::LokalerStand& stand) {
  nlohmann::ordered_json alles = nlohmann::ordered_json::object();
  for (const auto& [key, value] : stand) alles[key] = value;
  return json_dump::kompakt(alles);
}

class AbgleichStand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    const std::pair<std::string, std::string> secrets[] = {
        {"telegram_token", "  12:ab  "},   // blanks kept
        {"server_host", "203.0.113.10"},
        {"fmp_key", ""},                   // empty: not exported
        {"hl_private_key__main", "0xabc"},
        {"bx_api_passphrase__zweit", "pass"},
        {"hl_private_key__fremd", "0xdef"},  // no such account
        {"theme_secret", "x"},               // not in the list
    };
    for (const auto& [key, value] : secrets) ASSERT_TRUE(credential_store::write_credential(key, value)) << key;
  }

  std::string export_of(bool umgekehrt) {
    test::TestApp app;
    auto& state = *app.app.state();
    {
      auto db = state.db.lock();
      auto schritte = zeilen();
      if (umgekehrt) std::reverse(schritte.begin(), schritte.end());
      for (auto& schritt : schritte) schritt(**db);
      merker(**db);
    }
    std::string text;
    {
      auto db = state.db.lock();
      text = kompakt(abgleich::abgleich_stand_exportieren(**db));
    }
    // The unreadable row did not break the lock: it is taken and used again.
    auto again = state.db.lock();
    EXPECT_TRUE(again.has_value());
    if (again) EXPECT_TRUE(config::write_setting(**again, "theme", "light"));
    return text;
  }
};

TEST_F(AbgleichStand, GoldenMapOverTheEdgeRows) {
  const std::string golden =
      R"({"analyse:12529c82beebd169f136":{"name":"Lauf","symbol":"BTC","timeframe":null,"von":null,"bis":null,)"
      R"("rendite":null,"profit_factor":1.5,"trades":12,"exkursion":null,"max_hebel":null,"endkapital":null,)"
      R"("paket":"AP8Q","gespeichert_am":"2026-02-03 04:05:06"},)"
      R"("analyse:4e02aa44b6f094562511":{"name":"Doppelt","symbol":null,"timeframe":null,"von":null,"bis":null,)"
      R"("rendite":2.0,"profit_factor":null,"trades":null,"exkursion":null,"max_hebel":null,"endkapital":null,)"
      R"("paket":"b","gespeichert_am":"2026-01-01 00:00:00"},)"
      R"("analyse:94482673a43f0ae41bcf":{"name":"Ohne Zeit","symbol":null,"timeframe":null,"von":null,"bis":null,)"
      R"("rendite":null,"profit_factor":null,"trades":null,"exkursion":null,"max_hebel":null,"endkapital":-3e-07,)"
      R"("paket":"{}","gespeichert_am":null},)"
      R"("bot:https://s.example/eins":{"name":"Eins","base_url":"https://s.example/eins","symbol":"ETH",)"
      R"("sort_order":0,"active":1,"account_id":"main","signal_symbol":"ETHUSDT","signal_timeframe":"15"},)"
      R"("bot:https://s.example/zwei":{"name":"Zwei","base_url":"https://s.example/zwei","symbol":null,)"
      R"("sort_order":0,"active":0,"account_id":null,"signal_symbol":null,"signal_timeframe":null},)"
      R"("einstellung:claude_model":"claude-opus","einstellung:language":"de","einstellung:server_ipv4":"",)"
      R"("geheimnis:bx_api_passphrase__zweit":"pass","geheimnis:hl_private_key__main":"0xabc",)"
      R"("geheimnis:server_host":"203.0.113.10","geheimnis:telegram_token":"  12:ab  ",)"
      R"("konto:main":{"id":"main","name":"Haupt","sort_order":1,"api_valid_until":null,"testnet":0},)"
      R"("konto:zweit":{"id":"zweit","name":"Zweit","sort_order":2,"api_valid_until":"2027-03-01","testnet":1},)"
      R"("merker:https://s.example/eins|SHORT":"nein","merker:https://s.example/eins|gestartet":"ja"})";
  const std::string got = export_of(false);
  EXPECT_EQ(got, golden);
  EXPECT_EQ(export_of(true), got);
}

// A table of another schema, whose ids are not text: such rows give neither
// an account nor its secrets; a table that is missing gives nothing at all.
TEST_F(AbgleichStand, AccountIdsThatAreNotTextAndMissingTables) {
  test::TempDir dir;
  auto database = std::make_unique<SQLite::Database>((dir.path() / "fremd.db").string(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db::Connection c(std::move(database));
  sql(c, "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME)");
  sql(c, "CREATE TABLE hl_accounts (id, name TEXT)");
  sql(c, "INSERT INTO hl_accounts VALUES (7, 'Zahl'), (NULL, 'Leer'), (2.5, 'Bruch'), ('x', 'Text')");
  ASSERT_TRUE(credential_store::write_credential("hl_private_key__7", "geheim"));
  ASSERT_TRUE(credential_store::write_credential("hl_private_key__x", "auch"));
  EXPECT_EQ(kompakt(abgleich::abgleich_stand_exportieren(c)),
            R"({"geheimnis:hl_private_key__x":"auch","geheimnis:server_host":"203.0.113.10",)"
            R"("geheimnis:telegram_token":"  12:ab  ","konto:x":{"id":"x","name":"Text"}})");
  EXPECT_EQ(abgleich::tabellen_spalten(c, "hl_accounts"), (std::vector<std::string>{"id", "name"}));
  EXPECT_TRUE(abgleich::tabellen_spalten(c, "scan_archiv").empty());
  // Only plain names reach the statement text, though SQLite would read these.
  EXPECT_TRUE(abgleich::tabellen_spalten(c, "'hl_accounts'").empty());
  EXPECT_TRUE(abgleich::tabelle_als_json(c, "\"hl_accounts\"", {}).empty());
  EXPECT_EQ(abgleich::tabelle_als_json(c, "hl_accounts", {"name"}).size(), 4u);
}

}  // namespace
}  // namespace korvex
