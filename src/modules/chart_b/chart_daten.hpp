#pragma once
// `ChartDaten` written straight into its JSON text: candle rows
// [t_s, o, h, l, c] without a JSON value per row.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/optuna_optimizer/kerzen_seite.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex::chart_b {

struct ChartDaten {
  std::string symbol;
  std::string timeframe;
  std::vector<optuna_optimizer::Kerze> kerzen;
  std::vector<scan_dienst::Json> trades;
  scan_dienst::Json offen;  // null without an open trade
  bool anfang_der_historie = false;
};

// The compact JSON text, byte for byte what nlohmann's dump writes for the
// same record.
std::string chart_daten_text(const ChartDaten& daten);

// From the trade list's reply: the entries of `trades` whose `eingestiegen`
// (read as a 64-bit integer, 0 without one) is at or after `beginn_ms`, and a
// copy of `offen` (null when absent).
void trades_uebernehmen(const scan_dienst::Json& liste, std::int64_t beginn_ms, ChartDaten& daten);

}  // namespace korvex::chart_b
