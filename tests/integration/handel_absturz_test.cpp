// Crash safety of the trade store: an import in a child process, killed with
// SIGKILL at varied moments, leaves a sound database file in which each page
// is there whole or not at all, and a run afterwards completes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "modules/credential_store/credential_store.hpp"
#include "platform/process.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex::bot_handel {
namespace {

using namespace std::chrono_literals;

// Five full pages and a last one of 500 new fills: six fills requests.
constexpr long kFills = 2000 + 4 * 1999 + 500;
// New rows of request n: the first page whole, every later one repeats the
// newest fill of the page before it.
long new_rows(int request) { return request == 1 ? 2000 : request <= 5 ? 1999 : 500; }

// Reads the child's output until `needle` appears, the child closes it, or
// the time is up.
bool read_until(int fd, std::string& seen, const std::string& needle, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (seen.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(HandelAbsturz, KilledAtVariedMomentsEachPageIsWholeOrAbsent) {
  test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
  ASSERT_TRUE(credential_store::write_credential("hl_account_address__main",
                                                 "0x12ab34cd56ef78ab90cd12ef34ab56cd78ef34cd"));
  test::TempDir dir;
  const std::string file = (dir / "korvex-core.db").string();
  const platform::ProcessRequest import{{KORVEX_HANDEL_IMPORT_KIND_EXE, file, std::to_string(kFills)}};
  // First run: creates the file; then the account gets its bot.
  {
    auto first = platform::run_process({{KORVEX_HANDEL_IMPORT_KIND_EXE, file, "0"}, std::nullopt, 60s});
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->exit_code, 0) << first->stderr_text;
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('BTC Bot', 'https://h/b', 'main')");
  }

  int partial_runs = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    {
      SQLite::Database db(file, SQLite::OPEN_READWRITE);
      db.exec("DELETE FROM bot_handel");
    }
    auto child = platform::ChildProcess::start(import, platform::ChildProcess::Pipes::output);
    ASSERT_TRUE(child) << child.error();
    const int request = 1 + run % 6;
    std::string seen;
    const bool reached = read_until(child->stdout_fd(), seen, "anfrage " + std::to_string(request) + "\n", 30s);
    std::this_thread::sleep_for(std::chrono::milliseconds((run * 7) % 23));
    child->signal_group(SIGKILL);
    child->wait();
    EXPECT_TRUE(reached || seen.find("fertig") != std::string::npos) << seen;

    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    std::map<int, long> per_page;
    SQLite::Statement pages(db, "SELECT coin, COUNT(*) FROM bot_handel GROUP BY coin");
    while (pages.executeStep()) per_page[std::stoi(pages.getColumn(0).getString().substr(1))] = pages.getColumn(1).getInt64();
    int whole = 0;
    for (const auto& [page, rows] : per_page) {
      EXPECT_EQ(rows, new_rows(page)) << "page " << page;
      EXPECT_EQ(page, ++whole) << "pages are stored in order";
    }
    if (whole > 0 && whole < 6) ++partial_runs;

    auto again = platform::run_process({{KORVEX_HANDEL_IMPORT_KIND_EXE, file, std::to_string(kFills)}, std::nullopt, 60s});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->exit_code, 0) << again->stderr_text;
    EXPECT_NE(again->stdout_text.find(R"("fehler":null)"), std::string::npos) << again->stdout_text;
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM bot_handel").getInt64(), kFills);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(DISTINCT tid) FROM bot_handel").getInt64(), kFills);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  }
  // The kills did land in the middle of imports.
  EXPECT_GT(partial_runs, 0);
}

}  // namespace
}  // namespace korvex::bot_handel
