/*
 * Brings a written market name to one spelling in a single pass: clean the text, look the rest up
 * in the alias table, and add the ending only when no row matches.
 */
#include "modules/symbol/symbol_normalisieren.hpp"

#include <algorithm>

#include "platform/utf8_text.hpp"

namespace korvex::symbol {

namespace {

constexpr std::string_view kUsdt = "USDT";

bool capital_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool ends_in_usdt(std::string_view text) { return text.size() >= kUsdt.size() && text.ends_with(kUsdt); }

std::optional<std::string_view> alias_row(std::string_view base, std::string_view whole) {
  for (const auto& row : kSymbolAliases) {
    for (std::string_view alias : row.aliases) {
      // Unused slots are empty, and so is the base of a bare "USDT"; without the empty check that
      // input would match the free slot of the first row.
      if (!alias.empty() && (alias == base || alias == whole)) return row.symbol;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> symbol_normalisieren(std::string_view text) {
  const std::string upper = platform::to_upper_case(platform::trim_white_space(text));
  std::string_view s = upper;
  // The last colon counts, so of several prefixes none stays.
  if (const auto colon = s.rfind(':'); colon != std::string_view::npos) s.remove_prefix(colon + 1);
  while (s.ends_with(".P")) s.remove_suffix(2);
  while (s.ends_with('!')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  // Anything but capitals and digits left (an inner blank, a dot, a letter
  // outside ASCII) names no market.
  if (!std::all_of(s.begin(), s.end(), capital_or_digit)) return std::nullopt;

  // "GOLDUSDT" gives the base "GOLD" and so "XAUUSDT"; "BTC" matches no row and becomes "BTCUSDT".
  const std::string_view base = ends_in_usdt(s) ? s.substr(0, s.size() - kUsdt.size()) : s;
  if (auto canonical = alias_row(base, s)) return std::string(*canonical);
  if (ends_in_usdt(s)) return std::string(s);
  return std::string(s) + std::string(kUsdt);
}

}  // namespace korvex::symbol
