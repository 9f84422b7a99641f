#pragma once
// An application for in-process tests, and a way to break its database lock.
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

// An application with a real database file and, unless asked not to, its
// registered `AppState`.
struct TestApp {
  // Background tasks started on the app (the setup hook's) end before it does.
  ~TestApp() { runtime.stop(); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  explicit TestApp(bool with_state = true) {
    if (with_state) app.manage(fresh_state());
  }
  // With the monotonic clock a test steps itself.
  explicit TestApp(bot_registry::MonotonicClock clock) { app.manage(fresh_state(std::move(clock))); }

  // A state of its own on the same database file, as after a restart.
  std::shared_ptr<AppState> fresh_state(bot_registry::MonotonicClock clock = {}) const {
    auto connection = db::open_database_file(database_file());
    if (!connection) throw std::runtime_error(connection.error());
    if (!clock) return std::make_shared<AppState>(std::move(*connection));
    return std::make_shared<AppState>(std::move(*connection), std::move(clock));
  }
  std::filesystem::path database_file() const { return dir / "korvex-core.db"; }

  TempDir dir;
  Runtime runtime{8};
  App app{[this] {
            Options o;
            o.data_dir = dir.path();
            return o;
          }(),
          runtime};
};

// A monotonic clock that moves only when the test steps it.
struct SteppedClock {
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  void step(std::chrono::seconds by) const { *seconds += by.count(); }
  bot_registry::MonotonicClock clock() const {
    return [s = seconds] { return std::chrono::steady_clock::time_point(std::chrono::seconds(s->load())); };
  }
};

// Poisons the `db` lock the way a failing holder does: an exception leaves
// the critical section.
inline void poison_db_lock(AppState& state) {
  try {
    auto held = state.db.lock();
    throw std::runtime_error("Abbruch unter der Sperre");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace korvex::test
