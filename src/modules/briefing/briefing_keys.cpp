/*
 * Maps each data source name to its credential entry and reads, writes or removes that entry.
 * Loading and saving go through the same table lookup, so an unknown name never reaches the
 * credential store. The view's config is built from the load results reduced to yes or no, so no
 * key text enters it; its market flag comes from the JSON store instead.
 */
#include "modules/briefing/briefing_keys.hpp"

#include <array>
#include <utility>

#include "app/json_members.hpp"
#include "modules/briefing/market_config.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"
#include "shell/json_store.hpp"

namespace korvex::briefing {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSourceKeys = {{
    {"fmp", "fmp_key"},
    {"fred", "fred_key"},
    {"databento", "databento_key"},
}};

}  // namespace

std::optional<std::string_view> source_credential_key(std::string_view source) {
  for (const auto& [name, key] : kSourceKeys)
    if (name == source) return key;
  return std::nullopt;
}

std::optional<std::string> load_briefing_key(std::string_view source) {
  const auto key = source_credential_key(source);
  if (!key) return std::nullopt;
  // Two layers: the outer one is a failed read, the inner one an absent entry. Both end as
  // nothing, so a caller cannot tell them apart.
  auto stored = credential_store::read_credential(*key);
  if (!stored || !*stored) return std::nullopt;
  if (platform::trim_white_space(**stored).empty()) return std::nullopt;
  return std::move(**stored);
}

std::expected<void, std::string> save_briefing_key(std::string_view source, std::string_view key) {
  const auto credential_key = source_credential_key(source);
  if (!credential_key) return std::unexpected(std::string("unbekannte Quelle"));
  const auto trimmed = platform::trim_white_space(key);
  // A blank text is the way to remove a key: "  " trims to nothing and deletes the entry, since a
  // stored blank would count as absent on loading anyway.
  if (trimmed.empty()) return credential_store::delete_credential(*credential_key);
  return credential_store::write_credential(*credential_key, trimmed);
}

void to_json(nlohmann::ordered_json& out, const BriefingConfig& config) {
  JsonMembers(out, 4)
      .add("fmp_configured", config.fmp_configured)
      .add("fred_configured", config.fred_configured)
      .add("databento_configured", config.databento_configured)
      .add("markets_chosen", config.markets_chosen);
}

BriefingConfig get_briefing_config(const App& app) {
  BriefingConfig config;
  // An unreadable store counts as no choice made; its error is dropped.
  if (auto store = shell::open_json_store(app, kStoreFile))
    config.markets_chosen = (*store)->get(kMarketsKey).has_value();
  // True means present and not blank; the key is not tried against its service here.
  config.fmp_configured = load_briefing_key("fmp").has_value();
  config.fred_configured = load_briefing_key("fred").has_value();
  config.databento_configured = load_briefing_key("databento").has_value();
  return config;
}

}  // namespace korvex::briefing
