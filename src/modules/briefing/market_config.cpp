/*
 * Reads, writes and supplies the default for the trader's market choice. Reading goes from the
 * config through the map of groups to each single group, and the first error ends it, so a choice
 * is taken whole or not at all. Loading answers every failure with the default, while saving
 * reports failures to its caller. The JSON written by the to_json functions has the same member
 * names that the readers require.
 */
#include "modules/briefing/market_config.hpp"

#include "app/argument_reader.hpp"
#include "app/json_members.hpp"
#include "app/strict_json.hpp"
#include "shell/json_store.hpp"

namespace korvex::briefing {
namespace {

using nlohmann::json;
using strict_json::Forms;
using strict_json::RecordReader;
namespace arg = argument_detail;

// A page object inside the argument carries the front end's note of a
// repeated member; the record readers below skip unknown members, so look.
std::optional<std::string> repeated_inside(const json& value) {
  // The value goes to note_refused only when a repeat was found; the returned text is then the
  // caller's error.
  auto repeated = repeated_member(value);
  if (repeated) strict_json::note_refused(value);
  return repeated;
}

// Group names are not checked here, so an unknown one is kept and survives the next save. One bad
// group fails the whole map.
std::expected<std::map<std::string, MarketGroup>, std::string> read_groups(const json& value) {
  if (!value.is_object()) {
    strict_json::note_refused(value);
    return std::unexpected(invalid_type(value, "a map"));
  }
  if (auto repeated = repeated_inside(value)) return std::unexpected(*repeated);
  std::map<std::string, MarketGroup> groups;
  for (const auto& [name, group] : value.items()) {
    auto read = MarketGroup::read(group);
    if (!read) return std::unexpected(std::move(read.error()));
    groups.emplace(name, std::move(*read));
  }
  return groups;
}

}  // namespace

std::expected<MarketGroup, std::string> MarketGroup::read(const json& value) {
  if (auto repeated = repeated_inside(value)) return std::unexpected(*repeated);
  auto fields = RecordReader::open(value, "struct MarketGroup", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  MarketGroup group;
  fields->required("enabled", group.enabled, arg::read_bool)
      .required("symbols", group.symbols, [](const json& v) { return strict_json::read_list(v, arg::read_text); });
  // The chained reads above return no result of their own; finish() gives the verdict, and the
  // group may be handed out only after it succeeds.
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return group;
}

std::expected<MarketConfig, std::string> MarketConfig::read(const json& value) {
  // A repeated member of the argument itself is the argument reader's to refuse.
  auto fields = RecordReader::open(value, "struct MarketConfig", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  MarketConfig config;
  fields->required("markets", config.markets, read_groups);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return config;
}

void to_json(nlohmann::ordered_json& out, const MarketGroup& group) {
  // The number matches the add calls that follow, as in the other writers; a new member has to
  // change both.
  JsonMembers(out, 2).add("enabled", group.enabled).add("symbols", group.symbols);
}

void to_json(nlohmann::ordered_json& out, const MarketConfig& config) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::object();
  JsonMembers members(groups, config.markets.size());
  for (const auto& [name, group] : config.markets) members.add(name, group);
  // Moved out only after the loop, since members writes into this object until then.
  JsonMembers(out, 1).add("markets", std::move(groups));
}

// Futures and stocks are listed but switched off, so enabled_symbols yields 13 symbols from this
// choice: 5 indices, 4 currency pairs, 2 coins and 2 commodities.
MarketConfig default_market_config() {
  return {{
      {"indices", {true, {"SPY", "QQQ", "^DJI", "^VIX", "DX-Y.NYB"}}},
      {"forex", {true, {"EURUSD=X", "GBPUSD=X", "USDJPY=X", "USDCHF=X"}}},
      {"crypto", {true, {"BTC-USD", "ETH-USD"}}},
      {"commodities", {true, {"GC=F", "CL=F"}}},
      {"futures", {false, {"ES=F", "NQ=F"}}},
      {"stocks", {false, {"AAPL", "TSLA", "NVDA"}}},
  }};
}

MarketConfig load_market_config(const App& app) {
  auto store = shell::open_json_store(app, kStoreFile);
  if (!store) return default_market_config();
  auto stored = (*store)->get(kMarketsKey);
  if (!stored) return default_market_config();
  // Converted first, because the readers take the plain json type while the choice is saved as
  // ordered_json.
  auto config = MarketConfig::read(json(*stored));
  if (!config) return default_market_config();
  return std::move(*config);
}

std::expected<void, std::string> save_market_config(const App& app, const MarketConfig& markets) {
  auto store = shell::open_json_store(app, kStoreFile);
  // A store that cannot be opened ends the save with its error, so the default that loading falls
  // back to is not written over it.
  if (!store) return std::unexpected(store.error());
  (*store)->set(kMarketsKey, nlohmann::ordered_json(markets));
  return (*store)->save();
}

}  // namespace korvex::briefing
