#pragma once
// The strategy's trades over a period, replayed by the scan service.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/argument_reader.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex::report {

inline constexpr std::string_view kKeinSymbol = "Kein gültiges Symbol im Bericht.";
inline constexpr std::chrono::seconds kTradesLimit{200};

// Checks the symbol (normalised) and the timeframe ("30m" or "1h", exactly)
// before anything is sent, then posts {symbol, timeframe, parameter, von_ms,
// bis_ms} to "/trades"; an absent bound is left out. Answers the service's
// reply unchanged or the first error text. Blocks.
std::expected<scan_dienst::Json, std::string> scan_trades_holen(std::string_view scan_basis,
                                                                 std::optional<std::int64_t> von_ms,
                                                                 std::optional<std::int64_t> bis_ms,
                                                                 std::string_view symbol, std::string_view timeframe,
                                                                 const NumberMap& parameter,
                                                                 std::chrono::seconds limit = kTradesLimit);

}  // namespace korvex::report
