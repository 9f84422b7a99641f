#pragma once
// Reads the page's arguments into typed values. Each argument type of the
// command table has one C++ type (`ArgValue`); a value that does not fit
// fails with a description of what was found and what was expected, and the
// full answer text names the key and the command.
#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/command_table.hpp"

namespace korvex {

using NumberMap = std::map<std::string, double>;

// A record argument (`NeuerBot`, `MarketConfig`, …) is read by its own
// subsystem's reader; the type names itself so a binding is checked against
// the row's record name.
//   struct NeuerBot {
//     static constexpr std::string_view kRecordName = "NeuerBot";
//     static std::expected<NeuerBot, std::string> read(const nlohmann::json& object);
//     …
//   };
// `read` answers the description that follows "invalid args `eingabe` for
// command `bot_einrichten`: " when a field is missing or mistyped, or the
// value is of a kind the record has no form for.
template <class R>
concept CommandRecord = requires(const nlohmann::json& j) {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
  { R::read(j) } -> std::same_as<std::expected<R, std::string>>;
};

template <ArgType> struct ArgValueOf;
template <> struct ArgValueOf<ArgType::text> { using type = std::string; };
template <> struct ArgValueOf<ArgType::optional_text> { using type = std::optional<std::string>; };
template <> struct ArgValueOf<ArgType::integer> { using type = std::int64_t; };
template <> struct ArgValueOf<ArgType::unsigned_integer> { using type = std::uint64_t; };
template <> struct ArgValueOf<ArgType::unsigned_32> { using type = std::uint32_t; };
template <> struct ArgValueOf<ArgType::optional_unsigned_32> { using type = std::optional<std::uint32_t>; };
template <> struct ArgValueOf<ArgType::optional_integer_32> { using type = std::optional<std::int32_t>; };
template <> struct ArgValueOf<ArgType::optional_unsigned_integer> { using type = std::optional<std::uint64_t>; };
template <> struct ArgValueOf<ArgType::optional_integer> { using type = std::optional<std::int64_t>; };
template <> struct ArgValueOf<ArgType::number> { using type = double; };
template <> struct ArgValueOf<ArgType::optional_number> { using type = std::optional<double>; };
template <> struct ArgValueOf<ArgType::yes_no> { using type = bool; };
template <> struct ArgValueOf<ArgType::optional_yes_no> { using type = std::optional<bool>; };
template <> struct ArgValueOf<ArgType::integer_list> { using type = std::vector<std::int64_t>; };
template <> struct ArgValueOf<ArgType::text_list> { using type = std::vector<std::string>; };
template <> struct ArgValueOf<ArgType::optional_text_list> { using type = std::optional<std::vector<std::string>>; };
template <> struct ArgValueOf<ArgType::number_list> { using type = std::vector<double>; };
template <> struct ArgValueOf<ArgType::number_map> { using type = NumberMap; };
template <> struct ArgValueOf<ArgType::optional_number_map> { using type = std::optional<NumberMap>; };

// The C++ type of a non-record argument type.
template <ArgType T> using ArgValue = typename ArgValueOf<T>::type;

// The answer texts around a failed argument.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view description);
std::string missing_required_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view command);

// "invalid type: <found>, expected <expected>" and "invalid value: …".
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

// The front ends keep the last of two equal member names, as nlohmann does,
// but note the first repeated name of an object inside an argument under
// this member, which no page text can reach a record through unnoticed; a
// record argument then fails with "duplicate field `{0}`", as the strict
// reader does.
inline constexpr std::string_view kRepeatedMember = std::string_view("\0repeated member", 16);
std::optional<std::string> repeated_member(const nlohmann::json& value);

// Fed every event of nlohmann's parser callback, it notes the first repeated
// name of each object from `first_depth` on (the depth of an argument's
// value: 1 for a body that is the arguments object).
class RepeatedMemberWatch {
 public:
  explicit RepeatedMemberWatch(int first_depth) : first_depth_(first_depth) {}
  void see(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed);

 private:
  struct Open {
    std::vector<std::string> names;  // sorted
    std::optional<std::string> repeated;
  };
  int first_depth_;
  std::vector<Open> open_;
};

namespace argument_detail {

std::expected<std::string, std::string> read_text(const nlohmann::json& v);
std::expected<std::int64_t, std::string> read_i64(const nlohmann::json& v);
std::expected<std::uint64_t, std::string> read_u64(const nlohmann::json& v);
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& v);
std::expected<std::int32_t, std::string> read_i32(const nlohmann::json& v);
std::expected<double, std::string> read_f64(const nlohmann::json& v);
std::expected<bool, std::string> read_bool(const nlohmann::json& v);
std::expected<NumberMap, std::string> read_number_map(const nlohmann::json& v);

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace argument_detail

template <class T> inline constexpr bool kIsOptionalArg = argument_detail::is_optional<T>::value;

// Reads one JSON value (not null-tolerant unless T is optional) into T; the
// error is the reader's description only.
template <class T>
std::expected<T, std::string> read_json_value(const nlohmann::json& v) {
  using namespace argument_detail;
  if constexpr (is_optional<T>::value) {
    if (v.is_null()) return T{};
    auto inner = read_json_value<typename T::value_type>(v);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_u64(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_u32(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return read_i32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(v);
  } else if constexpr (std::is_same_v<T, NumberMap>) {
    return read_number_map(v);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a list"));
    T out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = read_json_value<typename T::value_type>(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  } else if constexpr (CommandRecord<T>) {
    // A record reads its object and array forms and names the wrong kinds itself.
    if (auto repeated = repeated_member(v)) return std::unexpected(*repeated);
    return T::read(v);
  } else {
    static_assert(sizeof(T) == 0, "no reader for this argument type");
  }
}

// Reads the member `key` of the payload for `command` into T, answering the
// full failure text: a left-out member is no value for an optional type and
// the missing-key text otherwise; members the command does not declare are
// never looked at.
template <class T>
std::expected<T, std::string> read_argument(const nlohmann::json& payload, std::string_view command,
                                            std::string_view key) {
  if (payload.is_binary()) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  const nlohmann::json* member = nullptr;
  if (payload.is_object()) {
    auto it = payload.find(key);
    if (it != payload.end()) member = &*it;
  }
  if (member == nullptr) {
    if constexpr (kIsOptionalArg<T>) return T{};
    else return std::unexpected(invalid_args(key, command, missing_required_key(command, key)));
  }
  auto value = read_json_value<T>(*member);
  if (!value) return std::unexpected(invalid_args(key, command, value.error()));
  return value;
}

}  // namespace korvex
