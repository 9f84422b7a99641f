#include "app/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace korvex::strict_json {
namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM reader, but checks each member
// name against its object as it arrives.
class Builder final : public nlohmann::json_sax<json> {
 public:
  explicit Builder(Duplicates duplicates) : duplicates_(duplicates) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    auto& object = stack_.back()->get_ref<json::object_t&>();
    auto [it, inserted] = object.try_emplace(name);
    if (!inserted) {
      if (duplicates_ == Duplicates::refuse) {
        error_ = duplicate_field(name);
        return false;
      }
      it->second = nullptr;
    }
    slot_ = &it->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    position_ = position;
    std::string_view what = ex.what();
    if (auto close = what.find("] "); what.starts_with('[') && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    trailing_ = what.find("; expected end of input") != std::string_view::npos;
    error_ = std::string(what);
    return false;
  }

  json root;
  std::string error_;
  std::size_t position_ = 0;
  bool trailing_ = false;

 private:
  template <class V>
  json* place(V&& value) {
    if (stack_.empty()) {
      root = json(std::forward<V>(value));
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      auto& array = top.get_ref<json::array_t&>();
      array.emplace_back(std::forward<V>(value));
      return &array.back();
    }
    *slot_ = json(std::forward<V>(value));
    return slot_;
  }
  template <class V>
  bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }
  bool open(json&& empty) {
    stack_.push_back(place(std::move(empty)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Duplicates duplicates_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
};

// Line and column (both from 1) of the byte before `position` characters read.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view bytes, std::size_t position) {
  const std::size_t end = std::min(position > 0 ? position - 1 : 0, bytes.size());
  const std::string_view before = bytes.substr(0, end);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? end + 1 : end - last_break;
  return {line, column};
}

}  // namespace

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::expected<nlohmann::json, std::string> parse(std::string_view bytes, Duplicates duplicates) {
  Builder builder(duplicates);
  if (json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json, true))
    return std::move(builder.root);
  if (builder.trailing_) {
    const auto [line, column] = line_and_column(bytes, builder.position_);
    return std::unexpected(fmt::format("trailing characters at line {} column {}", line, column));
  }
  return std::unexpected(std::move(builder.error_));
}

std::expected<RecordReader, std::string> RecordReader::open(const nlohmann::json& value,
                                                            std::string_view record_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, record_name));
  return RecordReader(value);
}

const nlohmann::json* RecordReader::member(std::string_view key) const {
  if (error_) return nullptr;
  const auto& object = object_->get_ref<const nlohmann::json::object_t&>();
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

std::expected<void, std::string> RecordReader::finish() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace korvex::strict_json
