#include "app/lifecycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/checkpoint_task.hpp"
#include "app/logging.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::TempDir;

// A data folder and an application whose setup hook has not run yet.
struct Started : test::TestApp {
  Started() : TestApp(false) {}
};

TEST(SetupApp, RegistersStateAndLogsInOrder) {
  Started s;
  LogCapture logs({log::kLib, log::kDb});
  ASSERT_TRUE(setup_app(s.app));
  ASSERT_TRUE(s.app.state());
  const auto text = logs.text();
  const auto db_line = text.find("Datenbank: ");
  const auto ready = text.find("info korvex_core_lib: Korvex·Core gestartet — Datenbank bereit");
  ASSERT_NE(db_line, std::string::npos);
  ASSERT_NE(ready, std::string::npos);
  EXPECT_LT(db_line, ready);
}

TEST(SetupApp, StartsTheConnectionWatchBeforeTheReadyLine) {
  // The capture outlives the app: the watch's first poll logs from a worker
  // until the app's runtime has stopped, and a logger's sinks must not change meanwhile.
  LogCapture logs({log::kLib, "korvex_core_lib::modules::connection_monitor"});
  Started s;
  ASSERT_TRUE(setup_app(s.app));
  const auto text = logs.text();
  const auto watch = text.find("info korvex_core_lib::modules::connection_monitor: Verbindungswache gestartet — "
                               "Abfrage alle 30s, nach einem Abriss alle 10s\n");
  ASSERT_NE(watch, std::string::npos) << text;
  EXPECT_LT(watch, text.find("Korvex·Core gestartet — Datenbank bereit"));
}

TEST(SetupApp, FolderErrorFailsWithoutState) {
  TempDir dir;
  { std::ofstream(dir / "belegt") << "x"; }
  Runtime runtime(1);
  Options o;
  o.data_dir = dir / "belegt" / "unter";
  App app(o, runtime);
  auto result = setup_app(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory");
  EXPECT_FALSE(app.state());
}

TEST(ExitEvent, PoisonedLockIsLoggedAndTheCheckpointSkipped) {
  Started s;
  ASSERT_TRUE(setup_app(s.app));
  test::poison_db_lock(*s.app.state());
  LogCapture logs({log::kLib, log::kDb});
  on_exit_event(s.app);
  checkpoint_before_restart(s.app);
  checkpoint_pass(s.app);
  EXPECT_EQ(logs.text(), "warning korvex_core_lib: Übertrag beim Beenden: poisoned lock: another task failed inside\n");
}

TEST(ExitEvent, HealthyLockFoldsTheLog) {
  Started s;
  ASSERT_TRUE(setup_app(s.app));
  {
    auto db = s.app.state()->db.lock();
    (*db)->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (randomblob(50000));");
  }
  LogCapture logs({log::kDb});
  on_exit_event(s.app);
  EXPECT_TRUE(logs.contains("Datenbank übertragen: "));
  EXPECT_EQ(std::filesystem::file_size(s.dir / "korvex-core.db-wal"), 0u);
}

TEST(CheckpointTask, FirstPassComesAfterItsPeriodNotAtStart) {
  Started s;
  ASSERT_TRUE(setup_app(s.app));  // starts the real task with its 120 s period; it stays quiet here
  {
    auto db = s.app.state()->db.lock();
    (*db)->raw().exec("CREATE TABLE t(x); INSERT INTO t VALUES (randomblob(200000));");
  }
  const auto main_file = s.dir / "korvex-core.db";
  const auto before = std::filesystem::file_size(main_file);
  start_checkpoint_task(s.app, 700ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(std::filesystem::file_size(main_file), before) << "checkpoint ran at start";
  // After the period the passive checkpoint has copied the pages into the main file.
  bool folded = false;
  for (int i = 0; i < 200 && !folded; ++i) {
    folded = std::filesystem::file_size(main_file) > before + 100000;
    if (!folded) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(folded);
}

}  // namespace
}  // namespace korvex
