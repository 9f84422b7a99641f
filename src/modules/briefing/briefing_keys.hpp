#pragma once
// The access keys of the briefing's three data sources, kept in the
// credential store only (never in briefing.json), and what the briefing view
// learns of them and of the market choice.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
class App;
}

namespace korvex::briefing {

struct BriefingConfig {
  bool fmp_configured = false;
  bool fred_configured = false;
  bool databento_configured = false;
  bool markets_chosen = false;  // the store holds `markets`, whatever its value
};
void to_json(nlohmann::ordered_json& out, const BriefingConfig& config);

BriefingConfig get_briefing_config(const App& app);

// The credential key of a data source ("fmp", "fred", "databento"; exact).
std::optional<std::string_view> source_credential_key(std::string_view source);

// The stored key of the source as stored; nothing when the source is unknown,
// the entry absent, blank or unreadable.
std::optional<std::string> load_briefing_key(std::string_view source);

// Stores the trimmed key, or removes the entry when nothing is left; the
// credential store's text unchanged on failure.
std::expected<void, std::string> save_briefing_key(std::string_view source, std::string_view key);

}  // namespace korvex::briefing
