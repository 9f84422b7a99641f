#include "modules/bot_handel/zahl_aus_text.hpp"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

// strtod in the C locale: only used for values beyond double's range, where
// from_chars leaves the result unset but the number still reads (as ±inf or
// a signed zero).
double ausserhalb_des_bereichs(std::string_view text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> als_gleitkommazahl(std::string_view text) {
  std::string_view ohne_plus = text;
  // from_chars knows no leading "+"; one is allowed, a second sign is not.
  if (ohne_plus.starts_with('+')) {
    ohne_plus.remove_prefix(1);
    if (ohne_plus.starts_with('+') || ohne_plus.starts_with('-')) return std::nullopt;
  }
  if (ohne_plus.empty()) return std::nullopt;
  // "nan(…)" reads for from_chars but is no amount.
  if (ohne_plus.find('(') != std::string_view::npos) return std::nullopt;

  double wert = 0.0;
  const char* anfang = ohne_plus.data();
  const char* ende = anfang + ohne_plus.size();
  const auto [bis, fehler] = std::from_chars(anfang, ende, wert, std::chars_format::general);
  if (bis != ende) return std::nullopt;
  if (fehler == std::errc::result_out_of_range) return ausserhalb_des_bereichs(ohne_plus);
  if (fehler != std::errc{}) return std::nullopt;
  return wert;
}

double zahl_aus_text(std::string_view text) {
  return als_gleitkommazahl(platform::trim_white_space(text)).value_or(0.0);
}

}  // namespace korvex::bot_handel
