#pragma once
// A fresh database file in a temporary folder with the `AppState` over it,
// for in-process tests that need no `App`.
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app_state.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

struct FreshState {
  TempDir dir;
  std::unique_ptr<AppState> state;
  FreshState() {
    auto c = db::open_database_file(database_file());
    if (!c) throw std::runtime_error(c.error());
    state = std::make_unique<AppState>(std::move(*c));
  }
  std::filesystem::path database_file() const { return dir / "k.db"; }
  // SQL on the state's own connection, past the product's routines.
  void raw(const std::string& sql) {
    auto db = state->db.lock();
    (*db)->raw().exec(sql);
  }
};

}  // namespace korvex::test
