/*
 * Brings a database file, new or old, to the layout the program expects each time it is opened.
 * init_schema creates missing tables and indexes, adds later columns, fills in default settings
 * and renames an old default account. On a file without the seeding marker it also creates the
 * account "main" and moves older credentials to it. No transaction spans the steps: a failure
 * leaves the earlier ones in place, and the next opening goes through them again. The SQL is
 * therefore written so that repeating it changes nothing already done.
 */
#include "db/schema.hpp"

#include <array>
#include <fmt/format.h>

#include "app/logging.hpp"
#include "modules/credential_store/credential_store.hpp"

namespace korvex::db {
namespace {

// Tables and indexes in creation order. `bot_instances` and `hl_accounts` are
// created without their later columns: the column step below adds them, so a
// new file and a migrated one end with the same column order.
constexpr const char* kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
    key         TEXT PRIMARY KEY,
    value       TEXT NOT NULL,
    updated_at  DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS strategies (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    name         TEXT NOT NULL,
    description  TEXT,
    pine_script  TEXT,
    symbol       TEXT,
    timeframe    TEXT,
    created_at   DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at   DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS backtests (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    strategy_id    INTEGER REFERENCES strategies(id),
    win_rate       REAL,
    profit_factor  REAL,
    max_drawdown   REAL,
    total_trades   INTEGER,
    net_pnl        REAL,
    sharpe_ratio   REAL,
    sortino_ratio  REAL,
    params_json    TEXT,
    run_at         DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS optimization_results (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    strategy_id    INTEGER REFERENCES strategies(id),
    params_json    TEXT,
    win_rate       REAL,
    profit_factor  REAL,
    max_drawdown   REAL,
    net_pnl        REAL,
    run_at         DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS standalone_analyses (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at   TEXT NOT NULL,
    description  TEXT NOT NULL,
    image_path   TEXT,
    result       TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS briefings (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at  TEXT NOT NULL,
    raw_data    TEXT NOT NULL,
    summary     TEXT
);

CREATE TABLE IF NOT EXISTS analysis_trades (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    analysis_id     INTEGER NOT NULL,
    trade_number    INTEGER NOT NULL,
    pnl             REAL NOT NULL,
    cumulative_pnl  REAL NOT NULL,
    drawdown_pct    REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_analysis_trades ON analysis_trades(analysis_id);

CREATE TABLE IF NOT EXISTS bot_instances (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        TEXT NOT NULL,
    base_url    TEXT NOT NULL UNIQUE,
    symbol      TEXT,
    sort_order  INTEGER DEFAULT 0,
    active      INTEGER DEFAULT 1,
    created_at  TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS bot_events (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    bot_id      TEXT NOT NULL,
    event_type  TEXT NOT NULL,
    details     TEXT,
    created_at  TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_bot_events ON bot_events(bot_id, id);

CREATE TABLE IF NOT EXISTS activity_log (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at  TEXT NOT NULL,
    category    TEXT NOT NULL,
    message     TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS strategy_params (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    coin              TEXT NOT NULL,
    linreg_smooth     INTEGER,
    stc_fast          INTEGER,
    stc_factor        REAL,
    adx_length        INTEGER,
    adx_threshold     INTEGER,
    exhaust_lookback  INTEGER,
    exhaust_max_fall  INTEGER,
    train_pf          REAL,
    holdout_pf        REAL,
    source            TEXT,
    applied_at        TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS hl_accounts (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    sort_order  INTEGER DEFAULT 0,
    created_at  TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS scan_archiv (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    name            TEXT NOT NULL,
    symbol          TEXT,
    timeframe       TEXT,
    von             TEXT,
    bis             TEXT,
    rendite         REAL,
    profit_factor   REAL,
    trades          INTEGER,
    exkursion       REAL,
    max_hebel       REAL,
    endkapital      REAL,
    paket           TEXT NOT NULL,
    gespeichert_am  TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_scan_archiv_name ON scan_archiv(name);
-- The reconciliation looks each saved analysis up by name and time.
CREATE INDEX IF NOT EXISTS idx_scan_archiv_name_zeit ON scan_archiv(name, gespeichert_am);

CREATE TABLE IF NOT EXISTS bot_handel (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    konto             TEXT NOT NULL,
    adresse           TEXT NOT NULL,
    zeit              INTEGER NOT NULL,
    coin              TEXT NOT NULL,
    seite             TEXT NOT NULL,
    richtung          TEXT NOT NULL,
    preis             TEXT NOT NULL,
    menge             TEXT NOT NULL,
    gebuehr           TEXT NOT NULL,
    gebuehr_waehrung  TEXT NOT NULL,
    gewinn            TEXT NOT NULL,
    start_position    TEXT NOT NULL,
    hash              TEXT NOT NULL,
    oid               INTEGER NOT NULL,
    tid               INTEGER NOT NULL,
    roh               TEXT NOT NULL,
    abgeholt_am       TEXT DEFAULT (datetime('now')),
    UNIQUE (konto, adresse, tid, oid)
);
CREATE INDEX IF NOT EXISTS idx_bot_handel_zeit ON bot_handel(konto, adresse, zeit);

CREATE TABLE IF NOT EXISTS bot_finanzierung (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    konto        TEXT NOT NULL,
    adresse      TEXT NOT NULL,
    zeit         INTEGER NOT NULL,
    coin         TEXT NOT NULL,
    betrag       TEXT NOT NULL,
    position     TEXT NOT NULL,
    rate         TEXT NOT NULL,
    hash         TEXT NOT NULL,
    roh          TEXT NOT NULL,
    abgeholt_am  TEXT DEFAULT (datetime('now')),
    UNIQUE (konto, adresse, zeit, coin)
);
CREATE INDEX IF NOT EXISTS idx_bot_finanzierung_zeit ON bot_finanzierung(konto, adresse, zeit);
)sql";

// One column to add to an existing table. The three texts are pasted into an ALTER TABLE
// statement, so they must stay constants of this file.
struct AddedColumn {
  const char* table;
  const char* column;
  // Type plus constraints. SQLite refuses to add a NOT NULL column without a non-NULL default;
  // with "DEFAULT 0", rows that already exist read as 0.
  const char* declared_type;
};

// Columns that files of earlier versions lack, in the order they are added.
constexpr std::array<AddedColumn, 5> kAddedColumns = {{
    {"bot_instances", "account_id", "TEXT"},
    {"bot_instances", "signal_symbol", "TEXT"},
    {"bot_instances", "signal_timeframe", "TEXT"},
    {"hl_accounts", "api_valid_until", "TEXT"},
    {"hl_accounts", "testnet", "INTEGER NOT NULL DEFAULT 0"},
}};

// Starting values only: a key that already has a row keeps its value. A key whose row was deleted
// gets its default back at the next opening.
constexpr std::array<std::pair<const char*, const char*>, 3> kDefaultSettings = {{
    {"first_run", "true"},
    {"language", "de"},
    {"theme", "system"},
}};

constexpr const char* kCountColumn = "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2";
constexpr const char* kInsertDefaultSetting = "INSERT OR IGNORE INTO app_settings (key, value) VALUES (?1, ?2)";
// Both conditions must hold, so an account "main" that the user gave another name keeps it.
constexpr const char* kRenameOldDefaultAccount =
    "UPDATE hl_accounts SET name = 'Unterkonto 1' WHERE id = 'main' AND name = 'Hauptkonto'";
// The marker records that seeding took place, independent of the accounts present. Without it, an
// account "main" that the user deleted would come back at the next opening.
constexpr const char* kCountSeededMarker = "SELECT COUNT(*) FROM app_settings WHERE key = 'hl_accounts_seeded'";
// With the id as primary key, OR IGNORE leaves an existing "main" row as it is, including its name
// and sort order.
constexpr const char* kInsertMainAccount =
    "INSERT OR IGNORE INTO hl_accounts (id, name, sort_order) VALUES ('main', ?1, 0)";
constexpr const char* kInsertSeededMarker =
    "INSERT OR IGNORE INTO app_settings (key, value) VALUES ('hl_accounts_seeded', 'true')";

// Compares the list with the actual tables and adds what is missing. SQLite has no "ADD COLUMN IF
// NOT EXISTS", and adding a column twice is an error, hence the count first. A new file gets five
// ALTERs; a file that already has only `account_id` gets the other four; a current file gets none.
// Each ALTER stands on its own, so after a failure the next opening continues with the columns
// still missing.
std::expected<void, std::string> add_missing_columns(Connection& connection) {
  for (const auto& added : kAddedColumns) {
    auto count = catch_sqlite([&] {
      auto& query = connection.cached(kCountColumn);
      query.bind(1, added.table);
      query.bind(2, added.column);
      // The row is always there, because COUNT(*) answers 0 when nothing matches.
      query.executeStep();
      const auto found = query.getColumn(0).getInt64();
      // A read left mid-row keeps its snapshot open and would hold off checkpoints.
      query.reset();
      return found;
    });
    if (!count) return std::unexpected(count.error());
    // Present already, whatever its declared type: only the name is compared.
    if (*count >= 1) continue;
    // Table, column and type come from the list above, never from outside.
    auto altered = catch_sqlite([&] {
      // SQLite binds values, not identifiers, so the names have to be part of the statement text.
      connection.raw().exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {};", added.table, added.column,
                                        added.declared_type));
    });
    if (!altered) return std::unexpected(altered.error());
    log::get(log::kSchema)->info("Datenbank: Spalte {}.{} ergänzt", added.table, added.column);
  }
  return {};
}

// For statements without parameters that return no rows: exec throws on a result row, which would
// come back as an error text here. The number of changed rows is dropped, so an UPDATE that
// matched nothing is a success.
std::expected<void, std::string> run_cached(Connection& connection, const char* sql) {
  return catch_sqlite([&] { connection.cached(sql).exec(); });
}

// Decides whether init_schema may stop before the account steps.
bool accounts_already_seeded(Connection& connection) {
  auto count = catch_sqlite([&] {
    auto& query = connection.cached(kCountSeededMarker);
    query.executeStep();
    const auto found = query.getColumn(0).getInt64();
    // Ends the read before the caller goes on to write; a statement left on its row would keep its
    // snapshot open.
    query.reset();
    return found;
  });
  // An unreadable marker counts as not seeded: the seeding steps are harmless to repeat.
  return count && *count > 0;
}

}  // namespace

// Must run with foreign keys and busy timeout already set, as open_database_file does, and before
// other code uses the tables. The first failing SQL step ends it with SQLite's text, and the
// opening of the database fails with it.
std::expected<void, std::string> init_schema(Connection& connection) {
  // Runs the whole batch as a series of statements. IF NOT EXISTS looks only at the name: a table
  // that is already there keeps its old columns, so a column added to the batch alone never
  // reaches existing files.
  if (auto created = catch_sqlite([&] { connection.raw().exec(kSchemaBatch); }); !created)
    return std::unexpected(created.error());

  // After the batch, since ALTER TABLE needs the tables to exist, and before the account steps, so
  // those meet the full layout.
  if (auto added = add_missing_columns(connection); !added) return added;

  for (const auto& [key, value] : kDefaultSettings) {
    auto seeded = catch_sqlite([&] {
      // Fetched anew for each pair: cached resets the statement and clears its bindings, which
      // makes it ready for the next key.
      auto& insert = connection.cached(kInsertDefaultSetting);
      insert.bind(1, key);
      insert.bind(2, value);
      insert.exec();
    });
    if (!seeded) return seeded;
  }

  // Stands before the marker check, so that files seeded long ago get the new name as well. On a
  // new file there is no row yet and nothing happens.
  if (auto renamed = run_cached(connection, kRenameOldDefaultAccount); !renamed) return renamed;

  // The usual way out from the second opening on.
  if (accounts_already_seeded(connection)) return {};

  auto main_account = catch_sqlite([&] {
    auto& insert = connection.cached(kInsertMainAccount);
    // The same name the rename above gives, so new and older files show the same default account.
    insert.bind(1, "Unterkonto 1");
    insert.exec();
  });
  if (!main_account) return main_account;
  // Written only after the account insert succeeded: if that insert fails, the marker stays absent
  // and the next opening tries again. Once the marker is there, later openings return above and do
  // not reach the account insert or the move below.
  if (auto marked = run_cached(connection, kInsertSeededMarker); !marked) return marked;

  // Access entries from the time before accounts belong to "main" now. The
  // move logs its own failures; they do not stop the start.
  const auto moved = credential_store::migrate_account_credentials(std::nullopt, "main");
  // Logged only when something moved, so a new installation without older entries stays quiet.
  if (moved > 0) log::get(log::kSchema)->info("{} Hyperliquid-Zugänge auf das Konto „main“ umgezogen", moved);
  return {};
}

}  // namespace korvex::db
