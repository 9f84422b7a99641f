#pragma once
// The one strict reader of JSON from outside: exactly one value with nothing
// but white space after it, a repeated member refused, and a record reader
// that turns an object (or, where allowed, an array of the members in their
// declared order) into a typed record with the argument reader's texts for
// values of the wrong kind. `read_document` reads a whole text and names the
// line and column of the value it refused.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/argument_reader.hpp"

namespace korvex::strict_json {

enum class Duplicates {
  refuse,     // "duplicate field `{0}`"
  last_wins,  // for replies read as free values, where any JSON counts
};

// Arrays and objects nested deeper than this are refused ("recursion limit
// exceeded"): no record of ours comes near it, and an outside text cannot make
// a reader build an unbounded tree.
inline constexpr std::size_t kMaxNesting = 128;

// The bytes as one JSON value, or the reader's text: a syntax error with its
// line and column (a leading byte-order mark is one), "trailing characters at
// line {l} column {c}", "duplicate field `{0}`" or "recursion limit exceeded".
std::expected<nlohmann::json, std::string> parse(std::string_view bytes, Duplicates duplicates = Duplicates::refuse);
// The same with every object's members in the order of the text, for values
// whose written form counts (hashes, files written back).
std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view bytes,
                                                                 Duplicates duplicates = Duplicates::refuse);

// As `parse` with repeated members refused, but every failure names its line
// and column: "duplicate field `{0}` at line {l} column {c}" too.
std::expected<nlohmann::json, std::string> parse_located(std::string_view bytes);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);

// Which JSON forms a record reader takes.
enum class Forms {
  object,           // anything else: "invalid type: {found}, expected {record_name}"
  object_or_array,  // an array lists the members in their declared order
};

// The value a reader refused, kept for `read_document` to find its place in
// the text. The innermost refusal is kept; readers of records and lists note
// it themselves, a reader of a single value need not.
void note_refused(const nlohmann::json& value);

// Reads the fields of one record in its declared order: every member of the
// record is declared with one call, in order, and `finish` answers the first
// failure; the fields after it are not read. `read` takes the member's value
// and answers the typed value or the description of the wrong kind.
//   auto fields = RecordReader::open(value, "struct BotLogEntry");
//   if (!fields) return std::unexpected(fields.error());
//   fields->required("time", entry.time, argument_detail::read_text);
//   if (auto done = fields->finish(); !done) return std::unexpected(done.error());
// Array form: element i is the i-th declared member. Only `defaulted` members
// may be left off the end; the first other one missing fails with "invalid
// length {i}, expected {record_name} with {count} elements", and more
// elements than members with "invalid length {n}, expected fewer elements in
// array". Objects: unknown members are skipped.
class RecordReader {
 public:
  // "invalid type: {found}, expected {record_name}" unless `value` has one of `forms`.
  static std::expected<RecordReader, std::string> open(const nlohmann::json& value, std::string_view record_name,
                                                       Forms forms = Forms::object);

  // Absent: "missing field `{key}`".
  template <class T, class Read>
  RecordReader& required(std::string_view key, T& out, Read&& read) {
    if (const auto* found = member(key)) take(out, *found, read);
    else absent(key);
    return *this;
  }

  // Absent: `out` keeps its default; null is read like any value.
  template <class T, class Read>
  RecordReader& defaulted(std::string_view key, T& out, Read&& read) {
    if (const auto* found = member(key)) take(out, *found, read);
    return *this;
  }

  // Null, or absent from an object: nothing.
  template <class T, class Read>
  RecordReader& optional(std::string_view key, std::optional<T>& out, Read&& read) {
    const auto* found = member(key);
    if (!found) {
      if (record_->is_array()) absent(key);
      return *this;
    }
    if (found->is_null()) return *this;
    T value{};
    take(value, *found, read);
    if (!error_) out = std::move(value);
    return *this;
  }

  std::expected<void, std::string> finish() const;

 private:
  RecordReader(const nlohmann::json& record, std::string_view record_name)
      : record_(&record), record_name_(record_name) {}
  // The next declared member's value, or nothing when absent or after a failure.
  const nlohmann::json* member(std::string_view key);
  void absent(std::string_view key);

  template <class T, class Read>
  void take(T& out, const nlohmann::json& value, Read& read) {
    auto got = read(value);
    if (!got) {
      note_refused(value);
      error_ = std::move(got.error());
      return;
    }
    out = std::move(*got);
  }

  const nlohmann::json* record_;
  std::string_view record_name_;  // a literal, like "struct Trade"
  std::size_t declared_ = 0;               // members declared so far
  std::optional<std::size_t> missing_at_;  // array form: first missing member without default
  std::optional<std::string> error_;
};

// A JSON list read element by element with `read`; other values:
// "invalid type: {found}, expected a sequence".
template <class Read>
auto read_list(const nlohmann::json& value, Read&& read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type>, std::string> {
  using Element = typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type;
  if (!value.is_array()) {
    note_refused(value);
    return std::unexpected(invalid_type(value, "a sequence"));
  }
  std::vector<Element> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto got = read(element);
    if (!got) {
      note_refused(element);
      return std::unexpected(std::move(got.error()));
    }
    out.push_back(std::move(*got));
  }
  return out;
}

namespace detail {
const nlohmann::json* take_refused();
// The document's place of `refused` (or of the whole value when nothing was
// noted) after the parse that tracks places; "" when the text has none.
std::string place_of_refusal(std::string_view bytes, const std::function<bool(const nlohmann::json&)>& read_again);
}  // namespace detail

// Reads the whole text as one value (repeated members refused) and then with
// `read`; every failure ends with " at line {l} column {c}": for a syntax
// error where the parser stopped, otherwise at the last character of the
// refused value (the closing brace for a missing field, the closing bracket
// for an array of the wrong length, the name of a repeated member).
template <class Read>
auto read_document(std::string_view bytes, Read&& read)
    -> std::expected<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type, std::string> {
  auto value = parse_located(bytes);
  if (!value) return std::unexpected(std::move(value.error()));
  detail::take_refused();
  auto got = read(std::as_const(*value));
  if (got) return got;
  // Read once more on a parse that keeps every value's place; only failures pay for it.
  return std::unexpected(got.error() + detail::place_of_refusal(bytes, [&](const nlohmann::json& again) {
                           return read(again).has_value();
                         }));
}

}  // namespace korvex::strict_json
