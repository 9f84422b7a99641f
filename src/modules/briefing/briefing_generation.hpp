#pragma once
// One morning briefing from start to stored row: the market choice and keys,
// the bots' coins, the collected data with the Hyperliquid quotes merged in,
// the assistant's summary, and one row in `briefings` with its activity entry.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "api/claude/claude_models.hpp"
#include "modules/briefing/briefing_data.hpp"
#include "modules/briefing/briefing_sources.hpp"

namespace korvex {
class App;
struct AppState;
}  // namespace korvex

namespace korvex::briefing {

inline constexpr std::string_view kNoMarketsSelected = "no_markets_selected";
inline constexpr std::string_view kBotsAufHyperliquid = " \u00B7 Seine Bots auf Hyperliquid: ";

// The coins of the bots that have an account, sorted by bytes, without
// repeats; empty on any failure.
std::vector<std::string> bot_symbols_with_account(AppState& state);

// The Hyperliquid quotes after an "ok" quotes section, else in its place.
void merge_hyperliquid_quotes(Section<Quote>& quotes, std::vector<Quote> hyperliquid);

// Where a briefing reaches out; tests point them at fakes.
struct BriefingSeams {
  BriefingEndpoints endpoints = BriefingEndpoints::standard();
  api::ClaudeEndpoint claude = api::ClaudeEndpoint::standard();
  SystemClock clock = system_now;
};

// `language` absent means "de". The stored briefing, or the text of what
// stopped it before anything was stored.
std::expected<StoredBriefing, std::string> generate_morning_briefing(App& app,
                                                                     const std::optional<std::string>& language,
                                                                     const BriefingSeams& seams = {});

}  // namespace korvex::briefing
