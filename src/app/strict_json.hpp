#pragma once
// The one strict reader of JSON from outside: exactly one value with nothing
// but white space after it, a repeated member refused, and a record reader
// that turns an object into a typed record with the argument reader's texts
// for values of the wrong kind.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/argument_reader.hpp"

namespace korvex::strict_json {

enum class Duplicates {
  refuse,     // "duplicate field `{0}`"
  last_wins,  // for replies read as free values, where any JSON counts
};

// The bytes as one JSON value, or the reader's text: a syntax error with its
// line and column, "trailing characters at line {l} column {c}", or
// "duplicate field `{0}`".
std::expected<nlohmann::json, std::string> parse(std::string_view bytes, Duplicates duplicates = Duplicates::refuse);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// Reads the fields of one object in the record's declared order; the first
// failure wins and the later fields are not read. `read` takes the member's
// value and answers the typed value or the description of the wrong kind.
//   auto fields = RecordReader::open(value, "struct BotLogEntry");
//   if (!fields) return std::unexpected(fields.error());
//   fields->required("time", entry.time, argument_detail::read_text);
//   if (auto done = fields->finish(); !done) return std::unexpected(done.error());
class RecordReader {
 public:
  // "invalid type: {found}, expected {record_name}" unless `value` is an object.
  static std::expected<RecordReader, std::string> open(const nlohmann::json& value, std::string_view record_name);

  // Absent: "missing field `{key}`".
  template <class T, class Read>
  RecordReader& required(std::string_view key, T& out, Read&& read) {
    if (const auto* found = member(key)) {
      take(out, *found, read);
    } else if (!error_) {
      error_ = missing_field(key);
    }
    return *this;
  }

  // Absent: `out` keeps its default; null is read like any value.
  template <class T, class Read>
  RecordReader& defaulted(std::string_view key, T& out, Read&& read) {
    if (const auto* found = member(key)) take(out, *found, read);
    return *this;
  }

  // Absent or null: nothing.
  template <class T, class Read>
  RecordReader& optional(std::string_view key, std::optional<T>& out, Read&& read) {
    const auto* found = member(key);
    if (!found || found->is_null()) return *this;
    T value{};
    take(value, *found, read);
    if (!error_) out = std::move(value);
    return *this;
  }

  std::expected<void, std::string> finish() const;

 private:
  explicit RecordReader(const nlohmann::json& object) : object_(&object) {}
  // The member's value, or nothing when absent or after a failure.
  const nlohmann::json* member(std::string_view key) const;

  template <class T, class Read>
  void take(T& out, const nlohmann::json& value, Read& read) {
    auto got = read(value);
    if (!got) {
      error_ = std::move(got.error());
      return;
    }
    out = std::move(*got);
  }

  const nlohmann::json* object_;
  std::optional<std::string> error_;
};

// A JSON list read element by element with `read`; other values:
// "invalid type: {found}, expected a sequence".
template <class Read>
auto read_list(const nlohmann::json& value, Read&& read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type>, std::string> {
  using Element = typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type;
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<Element> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto got = read(element);
    if (!got) return std::unexpected(std::move(got.error()));
    out.push_back(std::move(*got));
  }
  return out;
}

}  // namespace korvex::strict_json
