/*
 * Opens the application's SQLite database and looks after it while it runs. Opening goes from the
 * data folder to the private file, the connection settings and the schema; a step that must
 * succeed ends the opening with its error text. The two checkpoint functions move pages from the
 * write-ahead log into the main file and only log their failures, on a connection the caller has
 * locked. check_database takes the lock itself.
 */
#include "db/database.hpp"

#include <sqlite3.h>

#include <array>
#include <system_error>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/logging.hpp"
#include "db/schema.hpp"
#include "platform/private_files.hpp"

namespace korvex::db {

std::expected<Connection, std::string> open_database(const App& app) {
  auto folder = app.data_dir();
  if (!folder) return std::unexpected("App-Datenverzeichnis nicht ermittelbar: " + folder.error());
  std::error_code ec;
  if (auto made = platform::make_private_folder(*folder); !made) return std::unexpected(made.error());
  // Catches a path that exists but is no folder. With `ec` the query does not throw; a failed
  // query counts as "no folder" and gives the same text.
  if (!std::filesystem::is_directory(*folder, ec))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory).message());
  // Folders of earlier versions may be open to others; the SSH folder holds the private key.
  for (const auto& own : {*folder, *folder / "ssh"}) {
    // The result has two layers: an error, or an optional holding the old mode when something was
    // changed. A folder that was 0755 is logged with that value, an empty optional logs nothing,
    // and a failure only warns.
    auto tightened = platform::tighten_folder(own);
    if (!tightened)
      log::get(log::kDb)->warn("Zugriffsrechte von {} nicht einschränkbar: {}", own.string(), tightened.error());
    else if (*tightened)
      log::get(log::kDb)->info("Zugriffsrechte von {} von {:04o} auf 0700 eingeschränkt", own.string(), **tightened);
  }
  const auto path = *folder / kDatabaseFileName;
  log::get(log::kDb)->info("Datenbank: {}", path.string());
  return open_database_file(path);
}

std::expected<Connection, std::string> open_database_file(const std::filesystem::path& path) {
  // Created private before SQLite opens it: the -wal and -shm files take
  // the database file's mode.
  if (auto made = platform::make_private_file(path); !made) return std::unexpected(made.error());
  auto opened = catch_sqlite([&] {
    // The connection is shared between threads only under the `db` lock, so
    // SQLite's own mutex is left out.
    auto database = std::make_unique<SQLite::Database>(
        path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    // Errors now carry extended codes, such as SQLITE_BUSY_SNAPSHOT in place of plain SQLITE_BUSY.
    // Code that compares them with a primary code must mask with 0xff first.
    sqlite3_extended_result_codes(database->getHandle(), 1);
    database->setBusyTimeout(5000);
    return Connection(std::move(database));
  });
  if (!opened) return std::unexpected(opened.error());
  Connection connection = std::move(*opened);
  auto configured = catch_sqlite([&] {
    // Foreign keys are a setting of the connection, not of the file, so they must be switched on
    // at each opening. The checkpoint threshold counts pages: with 4096-byte pages, 200 pages are
    // about 800 KB of log.
    connection.raw().exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 200; PRAGMA foreign_keys = ON;");
  });
  if (!configured) return std::unexpected(configured.error());
  if (auto schema = init_schema(connection); !schema) return std::unexpected(schema.error());
  return connection;
}

void checkpoint_truncate(Connection& connection) {
  auto log = log::get(log::kDb);
  auto counts = catch_sqlite([&] {
    // Not cached: the statement is finalized when the lambda ends, so it does not stay open on its
    // row.
    SQLite::Statement query(connection.raw(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!query.executeStep()) throw SQLite::Exception("wal_checkpoint lieferte keine Zeile");
    return std::array<long long, 3>{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                                    query.getColumn(2).getInt64()};
  });
  if (!counts) {
    log->warn("Übertrag nicht möglich: {}", counts.error());
    return;
  }
  // A blocked checkpoint comes back as a row, not as an exception. The row 1, 120, 80 means
  // blocked with 80 of 120 log pages moved, and is logged as a warning.
  const auto [busy, wal_pages, moved] = *counts;
  if (busy == 0)
    log->info("Datenbank übertragen: {} von {} Seiten in der Hauptdatei", moved, wal_pages);
  else
    log->warn("Übertrag blockiert: {} von {} Seiten geschrieben", moved, wal_pages);
}

void checkpoint_passive(Connection& connection) {
  // exec drops the row of counts, so a checkpoint that moved only part of the log is not reported.
  auto done = catch_sqlite([&] { connection.raw().exec("PRAGMA wal_checkpoint(PASSIVE);"); });
  if (!done) log::get(log::kDb)->warn("Übertrag nebenbei nicht möglich: {}", done.error());
}

std::string check_database(AppState& state) {
  auto db = state.db.lock();
  if (!db) return "error";
  auto alive = catch_sqlite([&] {
    auto& query = (*db)->cached("SELECT 1");
    return query.executeStep() && query.getColumn(0).getInt() == 1;
  });
  return alive && *alive ? "ok" : "error";
}

}  // namespace korvex::db
