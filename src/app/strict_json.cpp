/*
 * Parses JSON text strictly, reads records out of the parsed values, and finds the line and column
 * of a refused value. `BasicBuilder` receives the parser's events and builds the tree, with a
 * check for repeated names and a nesting limit. Places are tracked only in a second parse after a
 * failure: it maps the address of each value to the offset of its last character. Readers note the
 * value they refuse in a thread-local pointer, and `place_of_refusal` looks that address up in the
 * freshly parsed tree.
 */
#include "app/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvex::strict_json {
namespace {

using json = nlohmann::json;

// The first value refused on this thread since the last `take_refused`; null when there is none.
// It owns nothing and serves as a lookup key.
thread_local const json* refused_value = nullptr;

// Offset of the last character of each value, for the parse that tracks places.
template <class Json>
using BasicPlaces = std::unordered_map<const Json*, std::size_t>;
using Places = BasicPlaces<json>;

// A character iterator that remembers the last character the parser took.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Points at the builder's `last_read_`, so every copy the parser makes of the iterator reports
  // to the same place.
  const char** last = nullptr;

  reference operator*() const {
    *last = at;
    return *at;
  }
  TrackingIterator& operator++() {
    ++at;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto before = *this;
    ++at;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at == other.at; }
};

bool is_number_character(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Line and column (both from 1) of the byte before `position` characters read.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view bytes, std::size_t position) {
  const std::size_t end = std::min(position > 0 ? position - 1 : 0, bytes.size());
  const std::string_view before = bytes.substr(0, end);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? end + 1 : end - last_break;
  return {line, column};
}

std::string place_text(std::string_view bytes, std::size_t offset) {
  const auto [line, column] = line_and_column(bytes, offset + 1);
  return fmt::format(" at line {} column {}", line, column);
}

// Builds the value like nlohmann's own DOM reader, but checks each member
// name against its object as it arrives. With `places`, it also notes where
// each value ends in `bytes` (read through a TrackingIterator). With
// ordered_json the members keep the order of the text.
template <class Json>
class BasicBuilder final : public nlohmann::json_sax<Json> {
  using json = Json;
  using Places = BasicPlaces<Json>;
  static constexpr bool kOrdered = !std::is_same_v<Json, nlohmann::json>;

 public:
  using typename nlohmann::json_sax<Json>::number_integer_t;
  using typename nlohmann::json_sax<Json>::number_unsigned_t;
  using typename nlohmann::json_sax<Json>::number_float_t;
  using typename nlohmann::json_sax<Json>::string_t;
  using typename nlohmann::json_sax<Json>::binary_t;

  explicit BasicBuilder(Duplicates duplicates) : duplicates_(duplicates) {}
  // The tracking form always refuses repeated names. `bytes` and `places` must outlive the
  // builder.
  BasicBuilder(std::string_view bytes, Places& places)
      : duplicates_(Duplicates::refuse), bytes_(bytes), places_(&places), last_read_(bytes.data()) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put_number(value); }
  bool number_unsigned(number_unsigned_t value) override { return put_number(value); }
  bool number_float(number_float_t value, const string_t&) override { return put_number(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    if constexpr (kOrdered) names_.emplace_back();
    return open(json::object());
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override {
    if constexpr (kOrdered) names_.pop_back();
    return close();
  }
  bool end_array() override {
    // The array has stopped growing, so its elements' addresses are final and can be paired with
    // the waiting ends. In `[1,[2]]` the inner list holds 4 and is dropped here; `close` then adds
    // 5 for the inner array to the outer list, giving 1 and 5. The list must therefore go before
    // `close` runs.
    if (places_) {
      auto& array = stack_.back()->template get_ref<typename json::array_t&>();
      auto& ends = element_ends_.back();
      for (std::size_t i = 0; i < array.size() && i < ends.size(); ++i) (*places_)[&array[i]] = ends[i];
      element_ends_.pop_back();
    }
    return close();
  }

  bool key(string_t& name) override {
    auto& object = stack_.back()->template get_ref<typename json::object_t&>();
    auto [it, inserted] = add_member(object, name);
    if (!inserted) {
      if (duplicates_ == Duplicates::refuse) {
        error_ = duplicate_field(name);
        // The parser reports a name before it reads the colon, so the place is the closing quote
        // of the repeated name.
        if (places_) error_ += place_text(bytes_, last_offset());
        return false;
      }
      // The later value replaces the earlier one, while with ordered members the name keeps its
      // first position: `{"a":1,"b":2,"a":3}` gives a = 3, then b.
      it->second = nullptr;
    }
    // The next value the parser reports goes here, whether a scalar or a newly opened container.
    slot_ = &it->second;
    return true;
  }

  const char** last_read() { return &last_read_; }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    position_ = position;
    std::string_view what = ex.what();
    // Drops the library's bracketed exception id and keeps the readable text.
    if (auto close = what.find("] "); what.starts_with('[') && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    // The parser expects the end of input only after a complete value, so this wording marks text
    // that follows one.
    trailing_ = what.find("; expected end of input") != std::string_view::npos;
    error_ = std::string(what);
    return false;
  }

  json root;
  std::string error_;
  std::size_t position_ = 0;
  bool trailing_ = false;

 private:
  // ordered_json's own insertion searches the members one by one; the names
  // seen so far are kept beside each open object instead.
  auto add_member(typename json::object_t& object, const string_t& name) {
    if constexpr (kOrdered) {
      // The set and the member list change together; the list itself is searched only for a
      // repeated name.
      if (!names_.back().insert(name).second) return std::pair{object.find(name), false};
      object.emplace_back(name, nullptr);
      return std::pair{std::prev(object.end()), true};
    } else {
      return object.try_emplace(name);
    }
  }

  template <class V>
  json* place(V&& value) {
    // Without an open container this is the top-level value.
    if (stack_.empty()) {
      root = json(std::forward<V>(value));
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      auto& array = top.template get_ref<typename json::array_t&>();
      // Growth may move earlier elements, but those are closed and `stack_` no longer points at
      // them.
      array.emplace_back(std::forward<V>(value));
      return &array.back();
    }
    *slot_ = json(std::forward<V>(value));
    return slot_;
  }
  template <class V>
  bool put(V&& value) {
    json* node = place(std::forward<V>(value));
    if (places_) ended(node, last_offset());
    return true;
  }
  // The parser has already taken the character after a number unless the
  // text ended with it.
  template <class V>
  bool put_number(V value) {
    json* node = place(value);
    if (places_) {
      std::size_t end = last_offset();
      // In `[12,3]` the comma at offset 3 has been read when 12 arrives, so the end steps back to
      // 2. In a bare `12` the last character read is the digit itself, and the end stays at 1.
      if (!is_number_character(bytes_[end]) && end > 0) --end;
      ended(node, end);
    }
    return true;
  }
  bool open(json&& empty) {
    // Checked before anything is placed: `kMaxNesting` containers may be open at once, and the
    // next one stops the parse.
    if (stack_.size() >= kMaxNesting) {
      error_ = "recursion limit exceeded";
      return false;
    }
    const bool is_array = empty.is_array();
    // Placed before it is pushed, so the new container lands in its parent and not in itself.
    stack_.push_back(place(std::move(empty)));
    if (places_ && is_array) element_ends_.emplace_back();
    return true;
  }
  bool close() {
    json* node = stack_.back();
    // Popped first, so that `ended` sees the parent and files the end there.
    stack_.pop_back();
    if (places_) ended(node, last_offset());
    return true;
  }

  std::size_t last_offset() const { return static_cast<std::size_t>(last_read_ - bytes_.data()); }
  // Array elements still move while their array grows: their ends wait in
  // the array's list until it closes.
  void ended(json* node, std::size_t end) {
    if (!stack_.empty() && stack_.back()->is_array()) element_ends_.back().push_back(end);
    else (*places_)[node] = end;
  }

  Duplicates duplicates_;
  // The open containers, outermost first. Only the innermost one grows, so the pointers to the
  // others stay valid.
  std::vector<json*> stack_;
  json* slot_ = nullptr;
  std::string_view bytes_;
  Places* places_ = nullptr;
  const char* last_read_ = nullptr;
  // One list for each open array, used only while places are tracked.
  std::vector<std::vector<std::size_t>> element_ends_;
  std::vector<std::unordered_set<std::string>> names_;  // ordered_json only
};

using Builder = BasicBuilder<json>;

// Parses with places tracked; the builder keeps the value (its address is one of the places).
bool parse_tracked(std::string_view bytes, Builder& builder) {
  TrackingIterator first{bytes.data(), builder.last_read()};
  TrackingIterator last{bytes.data() + bytes.size(), builder.last_read()};
  // The final `true` makes characters after the value an error.
  return json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
}

}  // namespace

void note_refused(const nlohmann::json& value) {
  // The first note wins: an inner value refuses before the records around it, and it is the more
  // exact place.
  if (refused_value == nullptr) refused_value = &value;
}

namespace detail {

const nlohmann::json* take_refused() { return std::exchange(refused_value, nullptr); }

std::string place_of_refusal(std::string_view bytes, const std::function<bool(const nlohmann::json&)>& read_again) {
  Places places;
  Builder builder(bytes, places);
  if (!parse_tracked(bytes, builder)) return {};
  // Clears an address left by an earlier read; `note_refused` would otherwise keep it over the new
  // one.
  take_refused();
  if (read_again(builder.root)) return {};
  const json* refused = take_refused();
  // With no value noted, or one that is not part of this tree, the place falls back to the end of
  // the whole value.
  auto it = places.find(refused != nullptr ? refused : &builder.root);
  if (it == places.end()) it = places.find(&builder.root);
  if (it == places.end()) return {};
  return place_text(bytes, it->second);
}

}  // namespace detail

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

namespace {

template <class Json>
std::expected<Json, std::string> parse_as(std::string_view bytes, Duplicates duplicates) {
  // nlohmann passes over a leading byte-order mark; a JSON text has none.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("parse error at line 1, column 1: syntax error while parsing value - "
                                       "byte-order mark before the value"));
  BasicBuilder<Json> builder(duplicates);
  if (Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json, true))
    return std::move(builder.root);
  if (builder.trailing_) {
    const auto [line, column] = line_and_column(bytes, builder.position_);
    return std::unexpected(fmt::format("trailing characters at line {} column {}", line, column));
  }
  return std::unexpected(std::move(builder.error_));
}

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view bytes, Duplicates duplicates) {
  return parse_as<nlohmann::json>(bytes, duplicates);
}

std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view bytes, Duplicates duplicates) {
  return parse_as<nlohmann::ordered_json>(bytes, duplicates);
}

std::expected<nlohmann::json, std::string> parse_located(std::string_view bytes) {
  auto value = parse(bytes);
  if (value || !value.error().starts_with("duplicate field `")) return value;
  // Only a repeated member lacks its place; parse again to find it.
  Places places;
  Builder builder(bytes, places);
  // The second parse stops at the same repeated name, now with its place in the error.
  if (parse_tracked(bytes, builder)) return std::move(builder.root);
  return std::unexpected(std::move(builder.error_));
}

std::expected<RecordReader, std::string> RecordReader::open(const nlohmann::json& value, std::string_view record_name,
                                                            Forms forms) {
  // An array is accepted only when the caller allows that form; its elements then stand for the
  // members in the order they are asked for.
  if (!value.is_object() && !(forms == Forms::object_or_array && value.is_array())) {
    note_refused(value);
    return std::unexpected(invalid_type(value, record_name));
  }
  return RecordReader(value, record_name);
}

const nlohmann::json* RecordReader::member(std::string_view key) {
  // Counted even after a failure, because `finish` names the full number of declared members. Each
  // member must be asked for once, in a fixed order, as the count is also the array index.
  const std::size_t index = declared_++;
  if (error_ || missing_at_) return nullptr;
  if (record_->is_array()) {
    const auto& array = record_->get_ref<const nlohmann::json::array_t&>();
    return index < array.size() ? &array[index] : nullptr;
  }
  const auto& object = record_->get_ref<const nlohmann::json::object_t&>();
  auto it = object.find(key);
  // Null means the member is not there; a member holding JSON null gives a valid pointer.
  return it == object.end() ? nullptr : &it->second;
}

void RecordReader::absent(std::string_view key) {
  // Only the first failure is kept.
  if (error_ || missing_at_) return;
  note_refused(*record_);
  // The index of the `member` call just made, so `absent` must follow it directly. With three
  // members declared and `[1]` given, the second is missing at 1, and `finish` reports length 1
  // against 3 elements.
  if (record_->is_array()) missing_at_ = declared_ - 1;
  else error_ = missing_field(key);
}

std::expected<void, std::string> RecordReader::finish() const {
  if (error_) return std::unexpected(*error_);
  if (missing_at_)
    return std::unexpected(invalid_length(*missing_at_, fmt::format("{} with {} elements", record_name_, declared_)));
  // Surplus elements are refused, while surplus object members pass unreported here. This is only
  // right once every member has been asked for.
  if (record_->is_array() && record_->size() > declared_) {
    note_refused(*record_);
    return std::unexpected(invalid_length(record_->size(), "fewer elements in array"));
  }
  return {};
}

}  // namespace korvex::strict_json
