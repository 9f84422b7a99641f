#include "db/database.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/logging.hpp"
#include "support/log_capture.hpp"
#include "support/sqlite_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::db {
namespace {

using test::LogCapture;
using test::SqliteShell;
using test::TempDir;

std::string pragma_text(Connection& c, const char* pragma) {
  SQLite::Statement q(c.raw(), pragma);
  q.executeStep();
  return q.getColumn(0).getString();
}

TEST(OpenDatabase, CreatesFolderAndConfiguresTheConnection) {
  TempDir tmp;
  Runtime runtime(1);
  Options options;
  // Neither level exists yet, so opening has to create the parent folder as well.
  options.data_dir = tmp / "tief" / "daten";
  App app(options, runtime);
  LogCapture logs({log::kDb});

  auto connection = open_database(app);
  ASSERT_TRUE(connection) << connection.error();
  const auto file = tmp / "tief" / "daten" / "korvex-core.db";
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(logs.contains("info korvex_core_lib::db: Datenbank: " + file.string()));
  EXPECT_EQ(pragma_text(*connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_text(*connection, "PRAGMA wal_autocheckpoint"), "200");
  EXPECT_EQ(pragma_text(*connection, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma_text(*connection, "PRAGMA busy_timeout"), "5000");
}

TEST(OpenDatabase, ReopeningKeepsRows) {
  TempDir tmp;
  {
    auto c = open_database_file(tmp / "k.db");
    ASSERT_TRUE(c);
    c->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (42);");
  }
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  EXPECT_EQ(pragma_text(*c, "SELECT x FROM t"), "42");
}

TEST(OpenDatabase, FailuresComeBackAsTexts) {
  TempDir tmp;
  // A regular file sits where the data folder belongs, so creating the folder fails with EEXIST.
  std::ofstream(tmp / "datei") << "kein Ordner";
  Runtime runtime(1);
  Options options;
  options.data_dir = tmp / "datei";
  App app(options, runtime);
  auto in_place_of_folder = open_database(app);
  ASSERT_FALSE(in_place_of_folder);
  EXPECT_EQ(in_place_of_folder.error(), std::strerror(EEXIST));  // the system's own text

  std::ofstream(tmp / "kaputt.db") << std::string(8192, 'x');
  auto not_a_database = open_database_file(tmp / "kaputt.db");
  ASSERT_FALSE(not_a_database);
  EXPECT_EQ(not_a_database.error(), "file is not a database");
}

TEST(Database, WriterWaitsForTheBusyTimeoutThenFailsWithTheBusyText) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  c->raw().exec("CREATE TABLE t(x)");
  SqliteShell other(tmp / "k.db");
  // BEGIN IMMEDIATE takes the write lock at once, and the transaction stays open while the other
  // connection tries to write.
  other.run("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);");

  const auto begin = std::chrono::steady_clock::now();
  auto written = catch_sqlite([&] { c->raw().exec("INSERT INTO t VALUES (2)"); });
  const auto waited = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "database is locked");
  // The configured timeout is 5000 ms; 4500 leaves slack for timing while still proving that the
  // write did not fail at once.
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
}

TEST(Checkpoint, TruncateEmptiesTheLogAndReportsPageCounts) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  c->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (randomblob(20000));");
  // Without content in the log beforehand, the size of zero after the checkpoint would prove
  // nothing.
  ASSERT_GT(std::filesystem::file_size(tmp / "k.db-wal"), 0u);
  LogCapture logs({log::kDb});
  checkpoint_truncate(*c);
  EXPECT_EQ(std::filesystem::file_size(tmp / "k.db-wal"), 0u);
  EXPECT_TRUE(logs.contains("info korvex_core_lib::db: Datenbank übertragen: "));
  EXPECT_TRUE(logs.contains(" Seiten in der Hauptdatei"));
}

TEST(Checkpoint, HeldReadSnapshotBlocksTruncate) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  c->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  SqliteShell reader(tmp / "k.db");
  // BEGIN alone is deferred and takes no snapshot; the SELECT is what pins the reader to the
  // current state of the log.
  reader.run("BEGIN; SELECT count(*) FROM t;");
  // Written after the snapshot, these pages lie beyond what the reader sees, so the log cannot be
  // emptied while it reads.
  c->raw().exec("INSERT INTO t VALUES (randomblob(20000))");

  LogCapture logs({log::kDb});
  checkpoint_truncate(*c);
  EXPECT_TRUE(logs.contains("warning korvex_core_lib::db: Übertrag blockiert: ")) << logs.text();
  EXPECT_TRUE(logs.contains(" Seiten geschrieben"));
  EXPECT_GT(std::filesystem::file_size(tmp / "k.db-wal"), 0u);
}

TEST(Checkpoint, FailuresAreOnlyLogged) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  c->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
  // A statement of this connection still stepping: SQLite refuses the checkpoint.
  SQLite::Statement open_read(c->raw(), "SELECT x FROM t");
  // One step of two rows leaves the statement active, which makes SQLite answer both checkpoints
  // with a locked error.
  ASSERT_TRUE(open_read.executeStep());
  LogCapture logs({log::kDb});
  checkpoint_passive(*c);
  checkpoint_truncate(*c);
  EXPECT_TRUE(logs.contains("warning korvex_core_lib::db: Übertrag nebenbei nicht möglich: database table is locked"))
      << logs.text();
  EXPECT_TRUE(logs.contains("warning korvex_core_lib::db: Übertrag nicht möglich: database table is locked"));
}

TEST(CheckDatabase, OkUntilTheLockIsPoisonedThenError) {
  TempDir tmp;
  auto c = open_database_file(tmp / "k.db");
  ASSERT_TRUE(c);
  AppState state(std::move(*c));
  EXPECT_EQ(check_database(state), "ok");
  // The second call shows that a check releases the lock and leaves the state usable.
  EXPECT_EQ(check_database(state), "ok");
  test::poison_db_lock(state);
  EXPECT_EQ(check_database(state), "error");
}

}  // namespace
}  // namespace korvex::db
