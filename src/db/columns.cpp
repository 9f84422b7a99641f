/*
 * Reads result columns by stored type and names the record in the failure text. The readers share
 * one pattern: fetch the column, test its type, then read it, or leave through unreadable, which
 * throws. The statement must stand on a row when they are called.
 */
#include "db/columns.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>

namespace korvex::db {
namespace {

// For record "Konto" and an integer in column "name" the text is "Konto nicht lesbar: Spalte name
// ist kein Text". The name is the one in the result set, so an alias in the SELECT shows up here.
[[noreturn]] void unreadable(const SQLite::Column& column, std::string_view record, std::string_view kind) {
  throw SQLite::Exception(std::string(record) + " nicht lesbar: Spalte " + column.getName() + " ist " +
                          std::string(kind));
}

}  // namespace

std::string text_column(SQLite::Statement& query, int index, std::string_view record) {
  const auto column = query.getColumn(index);
  if (!column.isText()) unreadable(column, record, "kein Text");
  return column.getString();
}

std::optional<std::string> optional_text_column(SQLite::Statement& query, int index, std::string_view record) {
  if (query.getColumn(index).isNull()) return std::nullopt;
  return text_column(query, index, record);
}

std::int64_t integer_column(SQLite::Statement& query, int index, std::string_view record) {
  const auto column = query.getColumn(index);
  if (!column.isInteger()) unreadable(column, record, "keine ganze Zahl");
  return column.getInt64();
}

std::string_view text_column_view(SQLite::Statement& query, int index, std::string_view record) {
  const auto column = query.getColumn(index);
  if (!column.isText()) unreadable(column, record, "kein Text");
  const char* text = column.getText();
  return {text, static_cast<std::size_t>(column.getBytes())};
}

double real_column(SQLite::Statement& query, int index, std::string_view record) {
  const auto column = query.getColumn(index);
  // NULL is refused too, so a missing number cannot pass as 0.0.
  if (!column.isFloat() && !column.isInteger()) unreadable(column, record, "keine Zahl");
  return column.getDouble();
}

}  // namespace korvex::db
