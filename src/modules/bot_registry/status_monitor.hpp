#pragma once
// The bots' live status for the Bot Monitor: every active bot polled at once,
// and the online/offline changes recorded in the event log at once and in
// the activity log once they have lasted 30 seconds.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/vps_client/bot_status.hpp"

namespace korvex::bot_registry {

inline constexpr std::string_view kUnbekannterBot = "unbekannter Bot";
// How long a changed reachability must last before the activity log hears of it.
inline constexpr std::chrono::seconds kReportAfter{30};

// The newest online/offline event of each bot, in one query: ?1 the bots' id
// texts as a JSON array; a row per id with its event type, NULL for none.
// Public so that its query plan can be checked against the table's index.
inline constexpr std::string_view kNewestEvent =
    "SELECT bot.value, (SELECT event_type FROM bot_events\n"
    "                    WHERE bot_id = bot.value AND event_type IN ('online', 'offline')\n"
    "                    ORDER BY id DESC LIMIT 1)\n"
    "               FROM json_each(?1) AS bot";

// How many bots are polled at the same time; further ones wait for a free poll.
inline constexpr std::size_t kPollsAtOnce = 32;

struct BotStatus {
  std::string id;  // the registry id as decimal text
  std::string name;
  std::optional<std::string> symbol;
  bool running = false;
  bool paused = false;
  std::optional<std::string> position;
  std::optional<std::string> entry;
  double balance = 0;
  std::optional<std::string> waehrung;
  std::optional<std::string> heartbeat;
  std::vector<vps_client::BotLogEntry> log;
  std::optional<double> size;
  std::optional<std::string> liq_price;
  std::optional<double> pnl_usdt;
  std::optional<double> pnl_pct;
  std::optional<std::uint32_t> leverage;
  std::optional<double> sl_pct;
  std::optional<double> reserve_pct;
  std::optional<std::string> timeframe;
  bool reachable = false;
  std::optional<std::string> error;
  std::string last_checked;
};
void to_json(nlohmann::ordered_json& json, const BotStatus& status);

// The reachable form from the registry row and the bot's reply.
BotStatus reachable_bot_status(const BotInstance& bot, const vps_client::RawStatus& reply);
BotStatus unreachable_bot_status(const BotInstance& bot, std::string error);

// Asks the bot for its status; never fails (a failure gives the unreachable form).
BotStatus poll_bot_status(const BotInstance& bot, std::chrono::milliseconds limit = vps_client::kStatusLimit);

// The same within a round: the password and the pins as the round read them.
BotStatus poll_bot_status(const BotInstance& bot, const vps_client::Runde& runde,
                          std::chrono::milliseconds limit = vps_client::kStatusLimit);

// Polls every bot at once (up to kPollsAtOnce) on the polls' own threads,
// never on the calling pool, with the password and the pins read from the
// store once for all of them; the answers keep the order of `bots`.
std::vector<BotStatus> poll_all(const std::vector<BotInstance>& bots,
                                std::chrono::milliseconds limit = vps_client::kStatusLimit);

// Writes an event for every changed reachability and reports the changes
// that have lasted `kReportAfter`, all in one transaction; the newest events
// of all bots are read in one query. Poisoned locks: nothing is recorded.
void record_online_changes(const std::vector<BotStatus>& statuses, AppState& state);

std::expected<std::vector<BotStatus>, std::string> get_all_bot_statuses(AppState& state);
// One bot, active or not; records nothing.
std::expected<BotStatus, std::string> get_bot_monitor_status(AppState& state, std::int64_t bot_id);

}  // namespace korvex::bot_registry
