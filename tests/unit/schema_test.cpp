/*
 * Opens temporary SQLite files through open_database_file and checks what the schema setup leaves
 * behind: tables, columns, indexes, keys, seeded rows and log lines. The expected values stand in
 * documented_tables and kAddedColumnLines, so a fresh file and an upgraded one are held to the
 * same shape. Query results are flattened to strings, which turns the expectations into plain
 * vector comparisons. Opening a file already applies the schema, so tests that change rows do so
 * through the raw connection afterwards and then call init_schema again. Log captures have to
 * exist before the call whose lines they should hold.
 */
#include "db/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/logging.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace korvex::db {
namespace {

using test::LogCapture;
using test::TempDir;

// Column as "name type notnull default pk" from PRAGMA table_info.
using Columns = std::vector<std::string>;

struct TableShape {
  std::string table;
  // Each entry joins five fields with single blanks and shows a null default as "-". For example
  // "sort_order INTEGER 0 0 0" is a nullable INTEGER with default 0 outside the primary key, while
  // "testnet INTEGER 1 0 0" is NOT NULL with default 0.
  Columns columns;
};

// The documented shape of every table, in creation order.
const std::vector<TableShape>& documented_tables() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. SQLite appends added columns at the end of a table, which is why account_id,
  // signal_symbol, signal_timeframe, api_valid_until and testnet must stay last in their lists.
  static const std::vector<TableShape> tables = {
      {"app_settings",
       {"key TEXT 0 - 1", "value TEXT 1 - 0", "updated_at DATETIME 0 CURRENT_TIMESTAMP 0"}},
      {"strategies",
       {"id INTEGER 0 - 1", "name TEXT 1 - 0", "description TEXT 0 - 0", "pine_script TEXT 0 - 0",
        "symbol TEXT 0 - 0", "timeframe TEXT 0 - 0", "created_at DATETIME 0 CURRENT_TIMESTAMP 0",
        "updated_at DATETIME 0 CURRENT_TIMESTAMP 0"}},
      {"backtests",
       {"id INTEGER 0 - 1", "strategy_id INTEGER 0 - 0", "win_rate REAL 0 - 0", "profit_factor REAL 0 - 0",
        "max_drawdown REAL 0 - 0", "total_trades INTEGER 0 - 0", "net_pnl REAL 0 - 0", "sharpe_ratio REAL 0 - 0",
        "sortino_ratio REAL 0 - 0", "params_json TEXT 0 - 0", "run_at DATETIME 0 CURRENT_TIMESTAMP 0"}},
      {"optimization_results",
       {"id INTEGER 0 - 1", "strategy_id INTEGER 0 - 0", "params_json TEXT 0 - 0", "win_rate REAL 0 - 0",
        "profit_factor REAL 0 - 0", "max_drawdown REAL 0 - 0", "net_pnl REAL 0 - 0",
        "run_at DATETIME 0 CURRENT_TIMESTAMP 0"}},
      {"standalone_analyses",
       {"id INTEGER 0 - 1", "created_at TEXT 1 - 0", "description TEXT 1 - 0", "image_path TEXT 0 - 0",
        "result TEXT 1 - 0"}},
      {"briefings", {"id INTEGER 0 - 1", "created_at TEXT 1 - 0", "raw_data TEXT 1 - 0", "summary TEXT 0 - 0"}},
      {"analysis_trades",
       {"id INTEGER 0 - 1", "analysis_id INTEGER 1 - 0", "trade_number INTEGER 1 - 0", "pnl REAL 1 - 0",
        "cumulative_pnl REAL 1 - 0", "drawdown_pct REAL 1 - 0"}},
      {"bot_instances",
       {"id INTEGER 0 - 1", "name TEXT 1 - 0", "base_url TEXT 1 - 0", "symbol TEXT 0 - 0",
        "sort_order INTEGER 0 0 0", "active INTEGER 0 1 0", "created_at TEXT 0 datetime('now') 0",
        "account_id TEXT 0 - 0", "signal_symbol TEXT 0 - 0", "signal_timeframe TEXT 0 - 0"}},
      {"bot_events",
       {"id INTEGER 0 - 1", "bot_id TEXT 1 - 0", "event_type TEXT 1 - 0", "details TEXT 0 - 0",
        "created_at TEXT 1 - 0"}},
      {"activity_log",
       {"id INTEGER 0 - 1", "created_at TEXT 1 - 0", "category TEXT 1 - 0", "message TEXT 1 - 0"}},
      {"strategy_params",
       {"id INTEGER 0 - 1", "coin TEXT 1 - 0", "linreg_smooth INTEGER 0 - 0", "stc_fast INTEGER 0 - 0",
        "stc_factor REAL 0 - 0", "adx_length INTEGER 0 - 0", "adx_threshold INTEGER 0 - 0",
        "exhaust_lookback INTEGER 0 - 0", "exhaust_max_fall INTEGER 0 - 0", "train_pf REAL 0 - 0",
        "holdout_pf REAL 0 - 0", "source TEXT 0 - 0", "applied_at TEXT 0 datetime('now') 0"}},
      {"hl_accounts",
       {"id TEXT 0 - 1", "name TEXT 1 - 0", "sort_order INTEGER 0 0 0", "created_at TEXT 0 datetime('now') 0",
        "api_valid_until TEXT 0 - 0", "testnet INTEGER 1 0 0"}},
      {"scan_archiv",
       {"id INTEGER 0 - 1", "name TEXT 1 - 0", "symbol TEXT 0 - 0", "timeframe TEXT 0 - 0", "von TEXT 0 - 0",
        "bis TEXT 0 - 0", "rendite REAL 0 - 0", "profit_factor REAL 0 - 0", "trades INTEGER 0 - 0",
        "exkursion REAL 0 - 0", "max_hebel REAL 0 - 0", "endkapital REAL 0 - 0", "paket TEXT 1 - 0",
        "gespeichert_am TEXT 0 datetime('now') 0"}},
      {"bot_handel",
       {"id INTEGER 0 - 1", "konto TEXT 1 - 0", "adresse TEXT 1 - 0", "zeit INTEGER 1 - 0", "coin TEXT 1 - 0",
        "seite TEXT 1 - 0", "richtung TEXT 1 - 0", "preis TEXT 1 - 0", "menge TEXT 1 - 0", "gebuehr TEXT 1 - 0",
        "gebuehr_waehrung TEXT 1 - 0", "gewinn TEXT 1 - 0", "start_position TEXT 1 - 0", "hash TEXT 1 - 0",
        "oid INTEGER 1 - 0", "tid INTEGER 1 - 0", "roh TEXT 1 - 0", "abgeholt_am TEXT 0 datetime('now') 0"}},
      {"bot_finanzierung",
       {"id INTEGER 0 - 1", "konto TEXT 1 - 0", "adresse TEXT 1 - 0", "zeit INTEGER 1 - 0", "coin TEXT 1 - 0",
        "betrag TEXT 1 - 0", "position TEXT 1 - 0", "rate TEXT 1 - 0", "hash TEXT 1 - 0", "roh TEXT 1 - 0",
        "abgeholt_am TEXT 0 datetime('now') 0"}},
  };
  return tables;
}

// Compared as a whole vector, so both the set and the order of the lines are fixed. A fresh file
// logs them just like the older fixture: these columns are added in a step of their own after the
// tables exist, not by the table creation.
const std::vector<std::string> kAddedColumnLines = {
    "info korvex_core_lib::db::schema: Datenbank: Spalte bot_instances.account_id ergänzt",
    "info korvex_core_lib::db::schema: Datenbank: Spalte bot_instances.signal_symbol ergänzt",
    "info korvex_core_lib::db::schema: Datenbank: Spalte bot_instances.signal_timeframe ergänzt",
    "info korvex_core_lib::db::schema: Datenbank: Spalte hl_accounts.api_valid_until ergänzt",
    "info korvex_core_lib::db::schema: Datenbank: Spalte hl_accounts.testnet ergänzt",
};

// Steps through the query and makes one string per result row, so an expectation can be written as
// a list of strings. The text "-" and a null look the same in the result, and an empty text leaves
// nothing but its blank.
std::vector<std::string> rows(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  // Invalid SQL makes this constructor throw, which GoogleTest reports as a failed test.
  SQLite::Statement q(c.raw(), sql);
  while (q.executeStep()) {
    std::string row;
    for (int i = 0; i < q.getColumnCount(); ++i) {
      if (i) row += ' ';
      // Null is tested first because read as a string it could not be told from an empty text.
      row += q.getColumn(i).isNull() ? "-" : q.getColumn(i).getString();
    }
    out.push_back(row);
  }
  return out;
}

// Gives the first row only and drops further ones without notice, so it suits queries that yield a
// single row. With no row the placeholder makes the comparison fail readably, where front() on an
// empty vector would be undefined.
std::string one(Connection& c, const std::string& sql) {
  auto r = rows(c, sql);
  return r.empty() ? "<keine Zeile>" : r.front();
}

// getline removes the "\n" and adds no entry for a final one: "a\nb\n" gives "a" and "b", and an
// empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Builds the starting state of an upgrade from an SQL script. ASSERT_TRUE requires a function that
// returns void, and it leaves only this helper, not the calling test.
void load_older_fixture(const std::filesystem::path& file) {
  std::ifstream in(std::string(KORVEX_SOURCE_DIR) + "/tests/fixtures/older_database.sql");
  ASSERT_TRUE(in) << "fixture missing";
  std::stringstream sql;
  sql << in.rdbuf();
  // Opened directly and not through open_database_file, so no schema step has touched the file
  // yet. The connection closes when the function returns, before the test opens the file again.
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(sql.str());
}

// Uses EXPECT throughout, so one run reports every deviation in columns, table names, indexes,
// unique constraints and foreign keys.
void expect_documented_shape(Connection& c) {
  std::vector<std::string> expected_tables;
  for (const auto& [table, columns] : documented_tables()) {
    expected_tables.push_back(table);
    // "notnull" is quoted because SQLite also knows NOTNULL as an operator. A table that does not
    // exist yields no rows, so it fails here under its own name.
    EXPECT_EQ(rows(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')"),
              columns)
        << table;
  }
  // std::sort orders by bytes, as SQLite's default collation does for ORDER BY, so both lists line
  // up. sqlite_sequence is left out because SQLite creates it by itself for AUTOINCREMENT. A
  // surplus table fails the comparison just as a missing one does.
  std::sort(expected_tables.begin(), expected_tables.end());
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name"),
            expected_tables);

  EXPECT_EQ(rows(c,
                 "SELECT s.name, s.tbl_name, group_concat(i.name, ',') FROM sqlite_schema s, "
                 "pragma_index_info(s.name) i WHERE s.type = 'index' AND s.sql IS NOT NULL "
                 "GROUP BY s.name ORDER BY s.name"),
            (std::vector<std::string>{"idx_analysis_trades analysis_trades analysis_id",
                                      "idx_bot_events bot_events bot_id,id",
                                      "idx_bot_finanzierung_zeit bot_finanzierung konto,adresse,zeit",
                                      "idx_bot_handel_zeit bot_handel konto,adresse,zeit",
                                      "idx_scan_archiv_name scan_archiv name",
                                      "idx_scan_archiv_name_zeit scan_archiv name,gespeichert_am"}));
  // Unique constraints (the automatic indexes behind them) and the two foreign keys.
  EXPECT_EQ(rows(c,
                 "SELECT s.tbl_name, group_concat(i.name, ',') FROM sqlite_schema s, pragma_index_info(s.name) i "
                 "WHERE s.type = 'index' AND s.sql IS NULL AND s.tbl_name IN "
                 "('bot_instances', 'bot_handel', 'bot_finanzierung') GROUP BY s.name ORDER BY s.tbl_name"),
            (std::vector<std::string>{"bot_finanzierung konto,adresse,zeit,coin", "bot_handel konto,adresse,tid,oid",
                                      "bot_instances base_url"}));
  // Tables without a foreign key add no row to this join, so the list also proves that no third
  // one exists.
  EXPECT_EQ(rows(c,
                 "SELECT m.name, f.\"from\", f.\"table\", f.\"to\" FROM sqlite_schema m, pragma_foreign_key_list(m.name) f "
                 "WHERE m.type = 'table' ORDER BY m.name"),
            (std::vector<std::string>{"backtests strategy_id strategies id",
                                      "optimization_results strategy_id strategies id"}));
}

// The file does not exist before the opening, so everything found here comes from the schema
// setup. The capture is created first because the lines are logged during the opening.
TEST(InitSchema, FreshFileHasTheDocumentedTablesColumnsIndexesAndSeeds) {
  TempDir tmp;
  LogCapture logs({log::kSchema});
  auto c = open_database_file(tmp / "neu.db");
  ASSERT_TRUE(c) << c.error();

  expect_documented_shape(*c);
  EXPECT_EQ(lines(logs.text()), kAddedColumnLines);
  EXPECT_EQ(rows(*c, "SELECT key, value FROM app_settings ORDER BY key"),
            (std::vector<std::string>{"first_run true", "hl_accounts_seeded true", "language de", "theme system"}));
  EXPECT_EQ(rows(*c, "SELECT id, name, sort_order, testnet, api_valid_until FROM hl_accounts"),
            (std::vector<std::string>{"main Unterkonto 1 0 0 -"}));
  // The creation time differs from run to run, so only its pattern is checked; GLOB gives 1 for a
  // match.
  EXPECT_EQ(one(*c, "SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
                    "FROM hl_accounts"),
            "1");
}

// Runs the setup three times on one file: by the first opening, by the second one, and by a direct
// init_schema call. Only the first may log or write anything.
TEST(InitSchema, SecondStartIsSilentAndChangesNothing) {
  TempDir tmp;
  std::vector<std::string> first_settings;
  {
    auto c = open_database_file(tmp / "k.db");
    ASSERT_TRUE(c);
    // updated_at is read as well, so a row rewritten with the same value but a later time would
    // show up.
    first_settings = rows(*c, "SELECT key, value, updated_at FROM app_settings ORDER BY key");
  }
  // Starts after the first opening, whose lines about added columns must not count. The empty text
  // expected below covers both later runs.
  LogCapture logs({log::kSchema});
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  ASSERT_TRUE(init_schema(*c));
  EXPECT_EQ(logs.text(), "");
  expect_documented_shape(*c);
  EXPECT_EQ(rows(*c, "SELECT key, value, updated_at FROM app_settings ORDER BY key"), first_settings);
  EXPECT_EQ(one(*c, "SELECT COUNT(*) FROM hl_accounts"), "1");
}

// Upgrades the fixture file once and then opens it again. The first opening has to add the columns
// and the missing marker beside the existing rows, the second has to find nothing left to do.
TEST(InitSchema, OlderFileGetsItsColumnsOnceAndKeepsEveryRow) {
  TempDir tmp;
  const auto file = tmp / "alt.db";
  load_older_fixture(file);
  {
    LogCapture logs({log::kSchema});
    auto c = open_database_file(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(lines(logs.text()), kAddedColumnLines);
    expect_documented_shape(*c);

    // Existing values and their times stay; the missing marker is added.
    EXPECT_EQ(rows(*c, "SELECT key, value, updated_at FROM app_settings WHERE key <> 'hl_accounts_seeded' ORDER BY key"),
              (std::vector<std::string>{"first_run false 2024-03-01 08:00:00", "language en 2024-03-01 08:00:00",
                                        "last_view bots 2024-03-05 17:45:12", "theme dark 2024-03-02 09:30:00"}));
    EXPECT_EQ(one(*c, "SELECT value FROM app_settings WHERE key = 'hl_accounts_seeded'"), "true");
    // The last two fields are the added columns: api_valid_until is null and testnet is 0. SQLite
    // adds a NOT NULL column only with a default that is not null, and existing rows take that
    // default.
    EXPECT_EQ(rows(*c, "SELECT id, name, sort_order, created_at, api_valid_until, testnet FROM hl_accounts ORDER BY id"),
              (std::vector<std::string>{"main Unterkonto 1 0 2024-03-01 08:00:00 - 0",
                                        "sub1 Scalping 1 2024-03-03 14:00:00 - 0"}));
    // The three "-" at the end are the added columns, which stay null in rows that were there
    // before.
    EXPECT_EQ(rows(*c, "SELECT id, name, base_url, symbol, sort_order, active, account_id, signal_symbol, "
                       "signal_timeframe FROM bot_instances ORDER BY id"),
              (std::vector<std::string>{"1 BTC Bot https://203.0.113.7/btc-bot BTC 0 1 - - -",
                                        "2 ETH Bot https://203.0.113.7/eth-bot ETH 1 0 - - -"}));
    EXPECT_EQ(rows(*c, "SELECT id, category, message FROM activity_log ORDER BY id"),
              (std::vector<std::string>{"1 system t:{\"k\":\"app_started\",\"p\":{\"version\":\"0.3.2\"}}",
                                        "2 strategy Strategie gespeichert", "3 connection Verbindung hergestellt"}));
    EXPECT_EQ(one(*c, "SELECT COUNT(*) FROM bot_events"), "3");
    EXPECT_EQ(one(*c, "SELECT details FROM bot_events WHERE id = 2"), "Zeitüberschreitung");
    EXPECT_EQ(one(*c, "SELECT name FROM strategies"), "Trendfolger");
  }
  // The connection and the capture of the first opening are gone by now, so this one holds the
  // lines of the second opening alone.
  LogCapture logs({log::kSchema});
  auto again = open_database_file(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(logs.text(), "");
  EXPECT_EQ(one(*again, "SELECT COUNT(*) FROM hl_accounts"), "2");
  EXPECT_EQ(one(*again, "SELECT COUNT(*) FROM activity_log"), "3");
}

// The renaming happens inside init_schema, so each case writes its row after the opening and then
// runs the setup once more.
TEST(InitSchema, OnlyTheOldDefaultNameOfMainIsRenamed) {
  struct Case {
    std::string id, name, expected;
  };
  // Only the exact pair of id and name is renamed. The other cases differ in one point each: a
  // longer name that contains the old one, lower case, a trailing blank, and another id.
  const std::vector<Case> cases = {
      {"main", "Hauptkonto", "Unterkonto 1"},
      {"main", "Mein Hauptkonto", "Mein Hauptkonto"},
      {"main", "hauptkonto", "hauptkonto"},
      {"main", "Hauptkonto ", "Hauptkonto "},
      {"sub1", "Hauptkonto", "Hauptkonto"},
  };
  for (const auto& k : cases) {
    TempDir tmp;
    auto c = open_database_file(tmp / "k.db");
    ASSERT_TRUE(c);
    // The opening has already seeded "main", so that id replaces a row while "sub1" adds one.
    // Columns not named here take their defaults.
    SQLite::Statement upsert(c->raw(), "INSERT OR REPLACE INTO hl_accounts (id, name) VALUES (?1, ?2)");
    upsert.bind(1, k.id);
    upsert.bind(2, k.name);
    upsert.exec();
    ASSERT_TRUE(init_schema(*c));
    SQLite::Statement name(c->raw(), "SELECT name FROM hl_accounts WHERE id = ?1");
    name.bind(1, k.id);
    ASSERT_TRUE(name.executeStep());
    EXPECT_EQ(name.getColumn(0).getString(), k.expected) << k.id << " / " << k.name;
  }
}

// The marker in app_settings decides about the seeding, not the presence of the row. The three
// steps share one connection and build on each other, so their order matters.
TEST(InitSchema, AccountMainIsSeededOncePerMarker) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);

  // Seeded already: a removed "main" stays removed.
  c->raw().exec("DELETE FROM hl_accounts WHERE id = 'main'");
  ASSERT_TRUE(init_schema(*c));
  EXPECT_EQ(one(*c, "SELECT COUNT(*) FROM hl_accounts"), "0");

  // Without the marker the seeding runs again, once.
  c->raw().exec("DELETE FROM app_settings WHERE key = 'hl_accounts_seeded'");
  ASSERT_TRUE(init_schema(*c));
  EXPECT_EQ(rows(*c, "SELECT id, name FROM hl_accounts"), (std::vector<std::string>{"main Unterkonto 1"}));
  EXPECT_EQ(one(*c, "SELECT value FROM app_settings WHERE key = 'hl_accounts_seeded'"), "true");

  // A renewed seeding leaves an existing "main" as it is.
  c->raw().exec("UPDATE hl_accounts SET name = 'Swing', sort_order = 4 WHERE id = 'main'");
  c->raw().exec("DELETE FROM app_settings WHERE key = 'hl_accounts_seeded'");
  ASSERT_TRUE(init_schema(*c));
  EXPECT_EQ(rows(*c, "SELECT id, name, sort_order FROM hl_accounts"), (std::vector<std::string>{"main Swing 4"}));
}

// A key counts as present even with an empty value: first_run stays empty and gives "first_run "
// with its trailing blank, while the deleted theme comes back as "system".
TEST(InitSchema, DefaultSettingsFillOnlyMissingKeys) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  c->raw().exec(
      "UPDATE app_settings SET value = 'en', updated_at = '2020-01-01 00:00:00' WHERE key = 'language';"
      "DELETE FROM app_settings WHERE key = 'theme';"
      "UPDATE app_settings SET value = '' WHERE key = 'first_run';");
  ASSERT_TRUE(init_schema(*c));
  EXPECT_EQ(rows(*c, "SELECT key, value FROM app_settings WHERE key IN ('first_run', 'language', 'theme') ORDER BY key"),
            (std::vector<std::string>{"first_run ", "language en", "theme system"}));
  // The old time shows that the existing row was not written again, not even with the same value.
  EXPECT_EQ(one(*c, "SELECT updated_at FROM app_settings WHERE key = 'language'"), "2020-01-01 00:00:00");
}

// The setup is not one transaction over all steps: the error of the failing step is handed on
// unchanged, and what ran before it remains in the file.
TEST(InitSchema, AStepThatFailsEndsWithTheLibrarysTextAndKeepsEarlierSteps) {
  TempDir tmp;
  const auto file = tmp / "k.db";
  {
    // An app_settings of a foreign shape: the tables get created, the seeds cannot be written.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY)");
  }
  LogCapture logs({log::kSchema});
  auto c = open_database_file(file);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "table app_settings has no column named value");
  // All added-column lines are present, so those steps run before the settings are seeded.
  EXPECT_EQ(lines(logs.text()), kAddedColumnLines);

  // A separate connection sees only what was committed, so the count shows that the tables
  // outlived the failure.
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name <> 'sqlite_sequence'");
  ASSERT_TRUE(q.executeStep());
  // All fifteen entries of documented_tables, with the app_settings of foreign shape counted among
  // them.
  EXPECT_EQ(q.getColumn(0).getInt(), 15);
}

}  // namespace
}  // namespace korvex::db
