/*
 * Reads single JSON values into the types the columns need, with nothing as the answer for
 * whatever does not fit. `member` does the lookup for `text_lesen`, while the two number readers
 * take a value already found. Numbers are accepted both as JSON numbers and as text.
 */
#include "modules/bot_handel/werte_lesen.hpp"

#include <charconv>
#include <limits>

#include "modules/bot_handel/zahl_aus_text.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

bool nur_ziffern(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::int64_t> ganzzahl_lesen(const Json& value) {
  // Must come before the integer test, which is true for unsigned values as well. Without the
  // range check 18446744073709551615 would turn into -1.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;

  std::string_view text = platform::trim_white_space(value.get_ref<const std::string&>());
  bool negativ = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negativ = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only one sign was removed, so "+-5" still holds a sign here and is rejected, as is a lone "-".
  if (!nur_ziffern(text)) return std::nullopt;
  // Read with its sign, so the smallest value fits as well.
  std::string mit_vorzeichen = negativ ? "-" : "";
  mit_vorzeichen += text;
  std::int64_t n = 0;
  const char* ende = mit_vorzeichen.data() + mit_vorzeichen.size();
  const auto [bis, fehler] = std::from_chars(mit_vorzeichen.data(), ende, n);
  // Digits alone can still overflow: "9223372036854775808" is one too large and gives nothing.
  if (fehler != std::errc{} || bis != ende) return std::nullopt;
  return n;
}

std::optional<std::string> betrag_lesen(const Json& value) {
  if (value.is_number()) return value.dump();
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = platform::trim_white_space(value.get_ref<const std::string&>());
  // The parsed number serves only as a test; "0.10" is returned as "0.10".
  if (text.empty() || !als_gleitkommazahl(text)) return std::nullopt;
  return std::string(text);
}

const Json* member(const Json& entry, std::string_view key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  // Points into `entry`, so it is valid only while `entry` lives unchanged.
  return it == entry.end() ? nullptr : &*it;
}

std::optional<std::string> text_lesen(const Json& entry, std::string_view key) {
  const Json* value = member(entry, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(platform::trim_white_space(value->get_ref<const std::string&>()));
}

}  // namespace korvex::bot_handel
