#pragma once
// The texts of a morning briefing: which symbols the market choice asks for,
// how the chosen markets and the collected data read for the assistant, the
// assistant's instruction, the bots' coin names and the time of storing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/briefing/briefing_data.hpp"
#include "modules/briefing/briefing_sources.hpp"
#include "modules/briefing/market_config.hpp"

namespace korvex::briefing {

inline constexpr std::string_view kKeineDaten = "Es liegen keine Daten vor.";

// The symbols of every enabled known group, groups in their fixed order.
std::vector<std::string> enabled_symbols(const MarketConfig& config);
// "Indizes: S&P 500 · SPY, … · Forex: …" for every enabled group with symbols.
std::string markets_description(const MarketConfig& config);
// The coin of an exchange symbol (ethusdt.p → ETH, hl:btc → BTC), or nothing.
std::optional<std::string> bot_coin_name(std::string_view symbol);
// The German name of the answer language of a language code.
std::string_view answer_language(std::string_view code);
std::string briefing_system_prompt(std::string_view language, std::string_view markets);
// The data as lines for the assistant's user turn.
std::string briefing_data_text(const BriefingData& data);
// Shortest decimal form that reads back the same, never with an exponent.
std::string decimal_text(double value);
// UTC now to the minute, 2025-03-14 07:05; before 1970 1970-01-01 00:00.
std::string briefing_timestamp(const SystemClock& clock = system_now);

}  // namespace korvex::briefing
