// The real binary in browser mode: start-up lines, database file, exit event.
#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include <fstream>

#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::KorvexProcess;
using test::TempDir;


// Runs the built program as a child process and judges it from outside: by its log on stderr, the
// address on stdout, its exit code and the database files it leaves. A test first waits for the
// ready line or the address, because before that neither the database nor the signal handling can
// be relied on. Then it inspects the files, ends the process with terminate() and reads the
// remaining log.
TEST(Startup, FreshFolderLogsInOrderAndLeavesAWalDatabase) {
  TempDir tmp;
  // Neither of the two nested folders exists yet; the program has to create them.
  const auto data = tmp / "neu" / "com.korvex.core.b";
  KorvexProcess p({.data_dir = data});
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto err = p.stderr_text();
  const auto db_line = err.find("korvex_core_lib::db: Datenbank: " + (data / "korvex-core.db").string());
  ASSERT_NE(db_line, std::string::npos) << err;
  EXPECT_LT(db_line, err.find(test::kBereit));
  auto address = p.wait_for_address();
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
  EXPECT_NE(address->find("/?token="), std::string::npos);

  SQLite::Database db((data / "korvex-core.db").string(), SQLite::OPEN_READONLY);
  // WAL mode is recorded in the database file, so a second, read-only connection sees it while the
  // program runs.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(p.terminate(), 0);
}

TEST(Startup, SigtermAfterWritesFoldsTheLogIntoTheFile) {
  TempDir tmp;
  KorvexProcess p({.data_dir = tmp.path()});
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  {
    // The braces close this connection before the signal. The program still has the database open,
    // so this is not the last connection and closing it leaves the log unmerged.
    SQLite::Database other((tmp / "korvex-core.db").string(), SQLite::OPEN_READWRITE);
    other.exec("CREATE TABLE fremd(x); INSERT INTO fremd VALUES (randomblob(100000));");
  }
  ASSERT_GT(std::filesystem::file_size(tmp / "korvex-core.db-wal"), 0u);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_NE(p.stderr_text().find("Datenbank übertragen: "), std::string::npos) << p.stderr_text();
  EXPECT_NE(p.stderr_text().find(" Seiten in der Hauptdatei"), std::string::npos);
  // file_size throws for a missing file, so the log must still exist, cut to zero bytes.
  EXPECT_EQ(std::filesystem::file_size(tmp / "korvex-core.db-wal"), 0u);
}

TEST(Startup, FileInPlaceOfTheDataFolderEndsTheProcess) {
  TempDir tmp;
  { std::ofstream(tmp / "daten") << "eine Datei"; }
  KorvexProcess p({.data_dir = tmp / "daten"});
  // No signal is sent: the process has to end by itself.
  const int code = p.wait_exit();
  EXPECT_NE(code, 0);
  const auto err = p.stderr_text();
  EXPECT_NE(err.find("Korvex·Core konnte nicht gestartet werden: "), std::string::npos) << err;
  EXPECT_EQ(err.find(test::kBereit), std::string::npos);
  EXPECT_EQ(p.stdout_text(), "");  // no address: nothing was served
  EXPECT_FALSE(std::filesystem::exists(tmp / "daten" / "korvex-core.db"));
}

TEST(Startup, WarnLevelHidesTheInfoLines) {
  TempDir tmp;
  KorvexProcess p({.data_dir = tmp.path(), .env = {{"SPDLOG_LEVEL", "warn"}}});
  // The ready line is an info line and hidden at this level, so the address on stdout is the sign
  // that the program is up.
  ASSERT_TRUE(p.wait_for_address());
  EXPECT_EQ(p.terminate(), 0);
  const auto err = p.stderr_text();
  EXPECT_EQ(err.find("Datenbank: "), std::string::npos) << err;
  EXPECT_EQ(err.find(test::kBereit), std::string::npos) << err;
  EXPECT_EQ(err.find("Datenbank übertragen"), std::string::npos) << err;
}

TEST(Startup, VersionAndHelp) {
  auto version = platform::run_process({.argv = {KORVEX_CORE_EXE, "--version"}});
  ASSERT_TRUE(version);
  // This literal has to change along with the program's version.
  EXPECT_EQ(version->stdout_text, "0.4.19\n");
  auto help = platform::run_process({.argv = {KORVEX_CORE_EXE, "--help"}});
  ASSERT_TRUE(help);
  for (const char* flag : {"--browser", "--port", "--no-open", "--data-dir", "--version", "--help"})
    EXPECT_NE(help->stdout_text.find(flag), std::string::npos) << flag;
  auto wrong = platform::run_process({.argv = {KORVEX_CORE_EXE, "--gibtsnicht"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->exit_code, 2);
  EXPECT_NE(wrong->stderr_text.find("Unbekannte Option"), std::string::npos);
}

}  // namespace
}  // namespace korvex
