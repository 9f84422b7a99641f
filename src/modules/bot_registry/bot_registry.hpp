#pragma once
// The trader's bots (rows of `bot_instances`) and the log of their online and
// offline events (`bot_events`), with the commands that manage the list.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "db/connection.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::bot_registry {

inline constexpr std::string_view kKeineAdresse = "keine Adresse angegeben";
inline constexpr std::string_view kBereitsEingetragen = "dieser Bot ist bereits eingetragen";
inline constexpr std::string_view kNameFehlt = "Name fehlt";
inline constexpr std::string_view kBotNichtGefunden = "Bot nicht gefunden";

struct BotInstance {
  std::int64_t id = 0;
  std::string name;
  std::string base_url;
  std::optional<std::string> symbol;
  std::int64_t sort_order = 0;
  bool active = false;
  std::optional<std::string> account_id;
  std::optional<std::string> signal_symbol;
  std::optional<std::string> signal_timeframe;
};
void to_json(nlohmann::ordered_json& json, const BotInstance& bot);

struct BotEvent {
  std::int64_t id = 0;
  std::string bot_id;  // the bot's id as decimal text
  std::string event_type;
  std::optional<std::string> details;
  std::string created_at;
};
void to_json(nlohmann::ordered_json& json, const BotEvent& event);

// Every bot (or the active ones only) by sort_order, then id. The caller
// holds the database lock. The first unreadable row fails the whole list.
std::expected<std::vector<BotInstance>, std::string> list_bots(db::Connection& connection, bool only_active);

// White space trimmed at both ends, then every trailing "/" removed.
std::string trim_trailing_slashes(std::string_view text);

// Checks the address, asks the bot for its status (no lock held), inserts the
// row and writes "bot_added" under one lock. The bot set-up run calls this too.
std::expected<BotInstance, std::string> add_bot(AppState& state, std::string_view name, std::string_view base_url,
                                                vps_client::PinnedOptions options = {});

std::expected<void, std::string> rename_bot(AppState& state, std::int64_t id, std::string_view name);
std::expected<void, std::string> toggle_bot(AppState& state, std::int64_t id, bool active);
std::expected<void, std::string> reorder_bots(AppState& state, const std::vector<std::int64_t>& ids);
std::expected<void, std::string> remove_bot(AppState& state, std::int64_t id);
std::expected<std::vector<BotInstance>, std::string> get_bot_configs(AppState& state);

// Newest first. No limit: 10; 0 counts as 1; 200 or more count as 200.
std::uint32_t effective_event_limit(std::optional<std::uint32_t> limit);
std::expected<std::vector<BotEvent>, std::string> get_bot_events(AppState& state, const std::string& bot_id,
                                                                 std::optional<std::uint32_t> limit);

}  // namespace korvex::bot_registry
