#pragma once
// Columns read by their stored type, not converted: a row whose values are of
// another kind (NULL in a column a record needs, a number where text belongs)
// is unreadable rather than silently rewritten. The failure is thrown as
// SQLite::Exception, so `catch_sqlite` turns it into the command's text:
// "{record} nicht lesbar: Spalte {column} ist kein Text".
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::db {

std::string text_column(SQLite::Statement& query, int index, std::string_view record);
// NULL gives nothing; any other kind but text fails.
std::optional<std::string> optional_text_column(SQLite::Statement& query, int index, std::string_view record);
std::int64_t integer_column(SQLite::Statement& query, int index, std::string_view record);
// Text without a copy, valid until the statement steps again.
std::string_view text_column_view(SQLite::Statement& query, int index, std::string_view record);
// A real or an integer (SQLite converts the integer).
double real_column(SQLite::Statement& query, int index, std::string_view record);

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
