/*
 * Turns JSON values into typed C++ values, or into an error text that says what was found and what
 * was expected. The `read_…` functions check the kind of the value first, and integers also pass a
 * range check shared by the four integer types. A wrong kind ends in `invalid_type`, an integer
 * out of range in `invalid_value`; `read_argument` then wraps that description with key and
 * command. Separately, `RepeatedMemberWatch` marks objects during parsing, and `repeated_member`
 * finds that mark when a record is read.
 */
#include "app/argument_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace korvex {
namespace {

// What the reader found, in the words of its descriptions.
std::string describe_found(const nlohmann::json& v) {
  using value_t = nlohmann::json::value_t;
  switch (v.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case value_t::string:
      // Dumping adds the quotes and escapes; the replace handler keeps text that is not UTF-8 from
      // throwing while an error is being described.
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case value_t::array: return "list";
    case value_t::object: return "object";
    case value_t::binary: return "bytes";
    case value_t::discarded: break;
  }
  return "nothing";
}

// Integers come from the JSON reader as signed or unsigned 64-bit; anything
// written with a fraction or exponent is a floating point and not an integer.
template <class T>
std::expected<T, std::string> read_integer(const nlohmann::json& v, std::string_view expected) {
  // Unsigned must be tested first: `is_number_integer` is true for unsigned values too, and
  // reading one above the signed maximum as `int64_t` would turn it negative. For `uint32_t`,
  // 4294967296 exceeds the maximum 4294967295 and gives an invalid value.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(v, expected));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is checked before the cast, since -1 would become 18446744073709551615 and pass
      // the range check for `uint64_t`.
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
        return std::unexpected(invalid_value(v, expected));
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
        return std::unexpected(invalid_value(v, expected));
    }
    return static_cast<T>(n);
  }
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view description) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, description);
}

std::string missing_required_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string state_not_managed(std::string_view command) {
  return fmt::format("state not managed for field `state` on command `{}`", command);
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::optional<std::string> repeated_member(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Looks at this object only; a mark in a nested object is found when that nested value is passed
  // in itself.
  auto it = value.find(kRepeatedMember);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return fmt::format("duplicate field `{}`", it->get_ref<const std::string&>());
}

// Keeps a stack with one entry per object still open, so equal names in different objects do not
// count as repeats. For `{"a":1,"b":2,"b":3,"a":4}` the entry holds a and b, and `repeated` stays
// "b", the first name seen twice.
void RepeatedMemberWatch::see(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
  using Event = nlohmann::json::parse_event_t;
  switch (event) {
    case Event::object_start:
      open_.emplace_back();
      break;
    case Event::key:
      if (!open_.empty() && parsed.is_string()) {
        auto& top = open_.back();
        const auto& name = parsed.get_ref<const std::string&>();
        auto at = std::lower_bound(top.names.begin(), top.names.end(), name);
        if (at != top.names.end() && *at == name) {
          if (!top.repeated) top.repeated = name;
        } else {
          top.names.insert(at, name);
        }
      }
      break;
    case Event::object_end:
      if (!open_.empty()) {
        // The mark waits for the object's end, when its members are complete. Objects shallower
        // than `first_depth_` are tracked but not marked, and the pop runs for them too, so the
        // stack stays in step with the nesting.
        if (open_.back().repeated && depth >= first_depth_ && parsed.is_object())
          parsed[std::string(kRepeatedMember)] = *open_.back().repeated;
        open_.pop_back();
      }
      break;
    default:
      break;
  }
}

namespace argument_detail {

std::expected<std::string, std::string> read_text(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<std::int64_t, std::string> read_i64(const nlohmann::json& v) {
  return read_integer<std::int64_t>(v, "a 64-bit integer");
}

std::expected<std::uint64_t, std::string> read_u64(const nlohmann::json& v) {
  return read_integer<std::uint64_t>(v, "an unsigned 64-bit integer");
}

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& v) {
  return read_integer<std::uint32_t>(v, "an unsigned 32-bit integer");
}

std::expected<std::int32_t, std::string> read_i32(const nlohmann::json& v) {
  return read_integer<std::int32_t>(v, "a 32-bit integer");
}

std::expected<double, std::string> read_f64(const nlohmann::json& v) {
  // Integers are accepted as well; beyond 2^53 the conversion may round.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "a number"));
  return v.get<double>();
}

std::expected<bool, std::string> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<NumberMap, std::string> read_number_map(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "an object of numbers"));
  NumberMap out;
  for (const auto& [name, value] : v.items()) {
    auto n = read_f64(value);
    // One bad value fails the whole map, and the error text does not name the member.
    if (!n) return std::unexpected(std::move(n.error()));
    out.emplace(name, *n);
  }
  return out;
}

}  // namespace argument_detail
}  // namespace korvex
