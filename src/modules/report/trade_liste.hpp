#pragma once
// The calculation engine's trade list (`TradesAntwort`): its trades and an
// optional comparison list, read strictly with the texts of the JSON reader.
// Records come as objects or as arrays of their members in declared order.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::report {

struct Trade {
  double rendite = 0.0;    // unlevered return as a fraction, negative for a loss
  double wert = 0.0;       // the result as an amount; 0 when the engine sent none
  double exkursion = 0.0;  // largest adverse move while open, unlevered fraction
  std::int64_t eingestiegen = 0;  // ms since the epoch
  std::int64_t ausgestiegen = 0;
  std::string richtung;  // "Long" or "Short"
};

struct VergleichRoh {
  std::string source;
  std::vector<Trade> trades;
};

struct TradesAntwort {
  std::optional<std::string> study;
  std::optional<std::string> source;
  std::optional<std::string> currency;
  std::vector<Trade> trades;
  std::optional<VergleichRoh> vergleich;
};

// The list from a parsed value, or the reader's message ("missing field
// `rendite`", "invalid type: null, expected a sequence", …).
std::expected<TradesAntwort, std::string> read_trades_antwort(const nlohmann::json& value);

// The same from a whole text (repeated members refused, nothing after the
// value), the message ending with the place of the refused value.
std::expected<TradesAntwort, std::string> read_trades_antwort_text(std::string_view text);

}  // namespace korvex::report
