#pragma once
// The market data of one morning briefing: six fetches from five services,
// each with a client of its own, run at the same time. None fails as a whole;
// a source that fails only changes its own section.
#include <optional>
#include <string>
#include <vector>

#include "modules/briefing/briefing_data.hpp"
#include "modules/briefing/briefing_sources.hpp"

namespace korvex::briefing {

inline constexpr std::string_view kKeineKursdaten = "keine Kursdaten erhalten";
inline constexpr std::string_view kKeineMakrodaten = "keine Makrodaten erhalten";
inline constexpr std::string_view kKeyOkDataPending = "key_ok_data_pending";

struct BriefingKeys {
  std::optional<std::string> fmp;
  std::optional<std::string> fred;
  std::optional<std::string> databento;
};

// The five sections, and the Hyperliquid quotes of the bot coins apart.
struct CollectedData {
  BriefingData sections;
  std::vector<Quote> hyperliquid_quotes;
};

Section<Quote> fetch_quotes(const std::vector<std::string>& symbols, const BriefingEndpoints& endpoints);
std::vector<Quote> fetch_hyperliquid_quotes(const std::vector<std::string>& coins, const BriefingEndpoints& endpoints);
Section<EarningsItem> fetch_earnings(const std::optional<std::string>& fmp_key, const std::string& date,
                                     const BriefingEndpoints& endpoints);
Section<NewsItem> fetch_news(const std::optional<std::string>& fmp_key, const BriefingEndpoints& endpoints);
Section<MacroItem> fetch_macro_data(const std::optional<std::string>& fred_key, const BriefingEndpoints& endpoints);
Section<MacroItem> check_databento_key(const std::optional<std::string>& databento_key,
                                       const BriefingEndpoints& endpoints);

// All six at once, each on a thread of its own (never on the worker pool the
// caller may be holding), joined before it answers.
CollectedData fetch_briefing_data(const std::vector<std::string>& symbols, const std::vector<std::string>& coins,
                                  const BriefingKeys& keys, const std::string& date,
                                  const BriefingEndpoints& endpoints = BriefingEndpoints::standard());

}  // namespace korvex::briefing
