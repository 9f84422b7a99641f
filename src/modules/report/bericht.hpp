#pragma once
// The closing report of a scan (`Bericht`): the strategy's trades over the
// chosen period from the scan service, turned into key figures, leverage
// simulations, distribution, months, losing streak, drawdown and prop-firm
// verdicts. Reads no table, writes nothing, keeps nothing.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/argument_reader.hpp"
#include "modules/report/scan_trades.hpp"

namespace korvex::report {

inline constexpr std::string_view kOhneParameter =
    "Für den Bericht fehlen die Werte des Scans; bitte zuerst einen Scan laufen lassen.";
inline constexpr std::string_view kKeineTradesImZeitraum = "Im gewählten Zeitraum liegen keine Trades.";

// The system clock in milliseconds since the epoch.
std::int64_t system_now_ms();

struct BerichtSettings {
  std::string scan_basis;                                 // the scan service's base address
  std::optional<std::filesystem::path> resource_folder;  // where the prop-firm rules may lie
  std::function<std::int64_t()> now_ms = system_now_ms;
  std::chrono::seconds limit = kTradesLimit;

  // This process's scan address, resource folder and clock.
  static BerichtSettings of_process();
};

// "YYYY-MM-DD" of the UTC day of `now_ms`; before the epoch counts as 1970-01-01.
std::string erstellt_am(std::int64_t now_ms);

// The report record with its 21 members in order, or the first error text.
// `puffer` and `kerzen_datei` are taken and change nothing. Blocks on the
// scan service.
std::expected<nlohmann::ordered_json, std::string> build_report(
    const BerichtSettings& settings, const std::string& symbol, const std::string& timeframe,
    std::optional<std::int64_t> von_ms, std::optional<std::int64_t> bis_ms, std::optional<double> puffer,
    std::optional<double> startkapital, const std::optional<std::string>& kerzen_datei,
    const std::optional<NumberMap>& parameter);

}  // namespace korvex::report
