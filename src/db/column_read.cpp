/*
 * Reads single result columns after checking their storage class. Each reader fetches the column
 * of the current row, compares its type and throws through wrong_type on a mismatch. The check
 * comes before the value is read, since SQLite's getters convert silently and would turn a NULL
 * into 0 or an empty text.
 */
#include "db/column_read.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <string_view>

namespace korvex::db {
namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// A NULL in the third column, named "message", reads "Invalid column type Null at index: 2, name:
// message"; the index counts from 0.
[[noreturn]] void wrong_type(const SQLite::Statement& query, int index, int type) {
  throw SQLite::Exception(fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(type),
                                      index, query.getColumnName(index)));
}

}  // namespace

std::string text_column(const SQLite::Statement& query, int index) {
  const auto column = query.getColumn(index);
  if (column.getType() != SQLITE_TEXT) wrong_type(query, index, column.getType());
  return column.getString();
}

std::string_view text_column_view(const SQLite::Statement& query, int index) {
  const auto column = query.getColumn(index);
  if (column.getType() != SQLITE_TEXT) wrong_type(query, index, column.getType());
  // The pointer is fetched before the byte count, so the count belongs to the text form. Using
  // that count keeps texts with embedded zero bytes whole.
  const char* text = column.getText();
  return {text, static_cast<std::size_t>(column.getBytes())};
}

std::int64_t integer_column(const SQLite::Statement& query, int index) {
  const auto column = query.getColumn(index);
  if (column.getType() != SQLITE_INTEGER) wrong_type(query, index, column.getType());
  return column.getInt64();
}

double real_column(const SQLite::Statement& query, int index) {
  const auto column = query.getColumn(index);
  if (column.getType() != SQLITE_FLOAT && column.getType() != SQLITE_INTEGER) wrong_type(query, index, column.getType());
  return column.getDouble();
}

}  // namespace korvex::db
