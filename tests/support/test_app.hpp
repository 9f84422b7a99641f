#pragma once
// An application for in-process tests, and a way to break its database lock.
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
    if (!with_state) return;
    auto connection = db::open_database_file(database_file());
    if (!connection) throw std::runtime_error(connection.error());
    app.manage(std::make_shared<AppState>(std::move(*connection)));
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
