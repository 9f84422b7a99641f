#pragma once
// The timeframes the scan service computes, in the order the page and the
// checks use them, each with the next higher timeframe its multi-timeframe
// rows are read from.
#include <array>
#include <optional>
#include <string_view>

namespace korvex::engine {

struct Zeitrahmen {
  std::string_view name;
  std::string_view hoeher;
};

inline constexpr std::array<Zeitrahmen, 2> ZEITRAHMEN{{{"30m", "1h"}, {"1h", "4h"}}};

// The next higher timeframe of `name` (exact match, case and white space
// count), or nothing for a timeframe without a row.
constexpr std::optional<std::string_view> naechst_hoeherer_zeitrahmen(std::string_view name) {
  for (const auto& z : ZEITRAHMEN)
    if (z.name == name) return z.hoeher;
  return std::nullopt;
}

}  // namespace korvex::engine
