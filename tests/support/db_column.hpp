#pragma once
// One column of a query, read through a second read-only connection so it
// sees only what was committed and works while the app holds its own lock.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvex::test {

// NULL is written as "NULL".
inline std::vector<std::string> db_column(const std::filesystem::path& database, const std::string& sql) {
  SQLite::Database other(database.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(other, sql);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString());
  return out;
}

}  // namespace korvex::test
