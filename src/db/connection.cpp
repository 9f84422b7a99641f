#include "db/connection.hpp"

namespace korvex::db {

SQLite::Statement& Connection::cached(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) {
    auto statement = std::make_unique<SQLite::Statement>(*database_, std::string(sql));
    it = cache_.emplace(std::string(sql), std::move(statement)).first;
  } else {
    // A failed last step makes reset answer that old error again; it is
    // already reported, and the statement is fit for reuse all the same.
    it->second->tryReset();
    it->second->clearBindings();
  }
  return *it->second;
}

}  // namespace korvex::db
