#pragma once
// Strict reads of result columns: a column must hold the storage class the
// caller expects (a NULL or a number where a text belongs fails), so a
// damaged row fails the statement with a clear text instead of reading as
// something else. Throws SQLite::Exception; callers sit inside catch_sqlite.
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::db {

std::string text_column(const SQLite::Statement& query, int index);
// The same text without a copy; valid until the statement steps again.
std::string_view text_column_view(const SQLite::Statement& query, int index);
std::int64_t integer_column(const SQLite::Statement& query, int index);
// Integers are taken as well, as SQLite converts them.
double real_column(const SQLite::Statement& query, int index);

// Resets a cached statement when its reader's scope ends, also when a row did
// not read: a statement left part-way keeps its read snapshot open.
class ResetAfter {
 public:
  explicit ResetAfter(SQLite::Statement& query) : query_(query) {}
  ~ResetAfter() { query_.tryReset(); }
  ResetAfter(const ResetAfter&) = delete;
  ResetAfter& operator=(const ResetAfter&) = delete;

 private:
  SQLite::Statement& query_;
};

}  // namespace korvex::db
