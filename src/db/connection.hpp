#pragma once
// The one SQLite connection of the process and its statement cache.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace korvex::db {

class Connection {
 public:
  explicit Connection(std::unique_ptr<SQLite::Database> database) : database_(std::move(database)) {}
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  SQLite::Database& raw() { return *database_; }
  sqlite3* handle() { return database_->getHandle(); }

  // The statement for `sql`, prepared once per connection and reset (bindings
  // cleared) before each reuse. Throws SQLite::Exception when preparing fails.
  SQLite::Statement& cached(std::string_view sql);

 private:
  std::unique_ptr<SQLite::Database> database_;  // declared first: the cache goes before it
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> cache_;
};

// The boundary between SQLite's exceptions and the system's error texts: runs
// `work` and turns any exception into its message (SQLite's own text).
template <class F>
auto catch_sqlite(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(work)();
      return {};
    } else {
      return std::forward<F>(work)();
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace korvex::db
