#pragma once
// Candle histories on the scan service: the service loads a market's Binance
// USD-M perpetual candles per timeframe, and the page gets one status row per
// timeframe saying how much history there is and whether it is enough.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {
struct AppState;
}

namespace korvex::optuna_optimizer {

inline constexpr std::string_view kKeinSymbol = "Kein gültiges Symbol angegeben.";
// The `mtf` of a row without a higher timeframe.
inline constexpr std::string_view kKeinMtf = "—";
inline constexpr std::uint32_t kStandardTage = 365;

struct CandleStatus {
  std::string timeframe;
  std::string mtf;
  std::string symbol;  // "BINANCE:BTCUSDT.P"
  std::uint32_t candles = 0;
  double days = 0.0;
  std::string first_time;
  std::string last_time;
  bool end_of_history = false;
  bool enough = false;
  std::string stored_at;  // always ""
};

void to_json(nlohmann::ordered_json& out, const CandleStatus& row);

// One row from one entry of the service's `kerzen` list; members that are
// missing or of another kind take their defaults (a negative or fractional
// count is 0, a fractional time is 0).
CandleStatus candle_status_aus(const nlohmann::ordered_json& entry, std::string_view kanonisch, bool use_mtf,
                               std::uint32_t tage);

// Asks the scan service at `scan_basis` for the candles of `symbol` and
// answers a row per entry of its reply, in the reply's order. Writes the
// activity entry analysis/binance_candles after the reply (also for no rows),
// under the `db` lock of `state`, and skips it when that lock is poisoned.
std::expected<std::vector<CandleStatus>, std::string> load_candles_from_binance(
    AppState& state, std::string_view scan_basis, std::string_view symbol, const std::vector<std::string>& timeframes,
    std::optional<std::uint32_t> days, std::optional<bool> use_mtf);

}  // namespace korvex::optuna_optimizer
