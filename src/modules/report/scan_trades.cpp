/*
 * Asks the scan service for the trades of one symbol and timeframe. Symbol and timeframe are
 * checked first, so a refused argument costs no request; then the JSON body is built and the
 * service's answer or error is passed through as it comes.
 */
#include "modules/report/scan_trades.hpp"

#include <fmt/format.h>

#include "modules/symbol/symbol_normalisieren.hpp"

namespace korvex::report {

std::expected<scan_dienst::Json, std::string> scan_trades_holen(std::string_view scan_basis,
                                                                 std::optional<std::int64_t> von_ms,
                                                                 std::optional<std::int64_t> bis_ms,
                                                                 std::string_view symbol, std::string_view timeframe,
                                                                 const NumberMap& parameter,
                                                                 std::chrono::seconds limit) {
  auto kanonisch = symbol::symbol_normalisieren(symbol);
  // The normaliser's own failure is replaced by the report's fixed text.
  if (!kanonisch) return std::unexpected(std::string(kKeinSymbol));
  if (timeframe != "1h" && timeframe != "30m")
    return std::unexpected(fmt::format("Zeitrahmen {} wird für den Bericht nicht unterstützt.", timeframe));

  scan_dienst::Json body = scan_dienst::Json::object();
  body["symbol"] = std::move(*kanonisch);
  body["timeframe"] = std::string(timeframe);
  // The reference points into body, so the parameters are filled in before further members are
  // added, which may move it. Without parameters an empty object is sent.
  auto& werte = body["parameter"] = scan_dienst::Json::object();
  for (const auto& [name, wert] : parameter) werte[name] = wert;  // not finite: written as null
  if (von_ms) body["von_ms"] = *von_ms;
  if (bis_ms) body["bis_ms"] = *bis_ms;
  return scan_dienst::scan_dienst_anfrage(scan_basis, "/trades", std::move(body), limit);
}

}  // namespace korvex::report
