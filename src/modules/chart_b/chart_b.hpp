#pragma once
// The chart's data (`ChartDaten`): closed Binance candles of one symbol and
// timeframe over a number of days, and the trades the strategy made over the
// same period on the scan service. Nothing is stored.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/argument_reader.hpp"
#include "app/json_text.hpp"
#include "app/runtime.hpp"
#include "app/spaete_antwort.hpp"
#include "modules/optuna_optimizer/binance_kerzen.hpp"

namespace korvex::chart_b {

inline constexpr std::string_view kKeinSymbol = "Kein gültiges Symbol angegeben.";
inline constexpr std::uint32_t kTageOhneAngabe = 365;
inline constexpr std::uint32_t kTageMindestens = 30;
inline constexpr std::uint32_t kTageHoechstens = 1100;

struct ChartEinstellungen {
  optuna_optimizer::KerzenEinstellungen kerzen;  // its clock is the chart's clock too
  std::string scan_basis;
  std::chrono::seconds trades_limit{200};

  static ChartEinstellungen of_process(Runtime& runtime);
};

// Candles before the period start, loaded for the strategy's indicators:
// 1500 candles of the timeframe ("30m", else one hour).
std::int64_t vorlauf_ms(std::string_view timeframe);

// The period start in milliseconds: `jetzt_s` less the days (365 without
// `tage`, else clamped to 30..1100).
std::int64_t zeitraum_beginn_ms(std::int64_t jetzt_s, std::optional<std::uint32_t> tage);

// The command: the candles first, then the trade list from the period start;
// the answer is written as text (tens of thousands of rows), members in the
// order symbol, timeframe, kerzen, trades, offen, anfang_der_historie.
SpaeteAntwort<JsonText> chart_b_daten(const ChartEinstellungen& einstellungen, const std::string& symbol,
                                      const std::string& timeframe, const NumberMap& parameter,
                                      std::optional<std::uint32_t> tage);

}  // namespace korvex::chart_b
