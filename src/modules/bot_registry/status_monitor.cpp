#include "modules/bot_registry/status_monitor.hpp"

#include <future>

#include "app/utc_time.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_registry {
namespace {

constexpr std::string_view kInsertEvent =
    "INSERT INTO bot_events (bot_id, event_type, details, created_at)\n"
    "             VALUES (?1, ?2, ?3, datetime('now'))";

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// The bot's newest online/offline event; any failure counts as none.
std::optional<std::string> newest_event(db::Connection& connection, const std::string& bot_id) {
  auto found = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kNewestEvent);
    query.bind(1, bot_id);
    std::optional<std::string> type;
    if (query.executeStep()) type = db::text_column(query, 0, "Bot-Ereignis");
    query.reset();
    return type;
  });
  return found ? *found : std::nullopt;
}

void insert_event(db::Connection& connection, const BotStatus& status, std::string_view type) {
  // A failed insert only loses this row; the next poll tries again.
  (void)db::catch_sqlite([&] {
    auto& insert = connection.cached(kInsertEvent);
    insert.bind(1, status.id);
    insert.bind(2, std::string(type));
    if (status.error) insert.bind(3, *status.error);
    else insert.bind(3);
    insert.exec();
  });
}

void report(db::Connection& connection, std::string_view one, std::string_view many,
            const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (names.size() == 1) {
    db::log_activity(connection, "bot", one, {{"name", names.front()}});
    return;
  }
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  db::log_activity(connection, "bot", many, {{"count", names.size()}, {"names", joined}});
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BotStatus& status) {
  out = nlohmann::ordered_json::object();
  out["id"] = status.id;
  out["name"] = status.name;
  out["symbol"] = or_null(status.symbol);
  out["running"] = status.running;
  out["paused"] = status.paused;
  out["position"] = or_null(status.position);
  out["entry"] = or_null(status.entry);
  out["balance"] = status.balance;
  out["waehrung"] = or_null(status.waehrung);
  out["heartbeat"] = or_null(status.heartbeat);
  out["log"] = status.log;
  out["size"] = or_null(status.size);
  out["liq_price"] = or_null(status.liq_price);
  out["pnl_usdt"] = or_null(status.pnl_usdt);
  out["pnl_pct"] = or_null(status.pnl_pct);
  out["leverage"] = or_null(status.leverage);
  out["sl_pct"] = or_null(status.sl_pct);
  out["reserve_pct"] = or_null(status.reserve_pct);
  out["timeframe"] = or_null(status.timeframe);
  out["reachable"] = status.reachable;
  out["error"] = or_null(status.error);
  out["last_checked"] = status.last_checked;
}

BotStatus reachable_bot_status(const BotInstance& bot, const vps_client::RawStatus& reply) {
  BotStatus status;
  status.id = std::to_string(bot.id);
  status.name = bot.name;
  status.symbol = reply.symbol ? reply.symbol : bot.symbol;
  status.running = reply.running;
  status.paused = reply.paused;
  status.position = reply.position;
  status.entry = reply.entry;
  status.balance = reply.balance;
  if (reply.waehrung) status.waehrung = platform::to_upper_case(*reply.waehrung);
  status.heartbeat = reply.heartbeat;
  status.log = reply.log;
  status.size = reply.size;
  status.liq_price = reply.liq_price;
  status.pnl_usdt = reply.pnl_usdt;
  status.pnl_pct = reply.pnl_pct;
  status.leverage = reply.leverage;
  status.sl_pct = reply.sl_pct;
  status.reserve_pct = reply.reserve_pct;
  status.timeframe = reply.timeframe;
  status.reachable = true;
  status.last_checked = now_iso_utc();
  return status;
}

BotStatus unreachable_bot_status(const BotInstance& bot, std::string error) {
  BotStatus status;
  status.id = std::to_string(bot.id);
  status.name = bot.name;
  status.symbol = bot.symbol;
  status.error = std::move(error);
  status.last_checked = now_iso_utc();
  return status;
}

BotStatus poll_bot_status(const BotInstance& bot, std::chrono::milliseconds limit) {
  auto reply = vps_client::fetch_bot_status(bot.base_url, limit);
  if (!reply) return unreachable_bot_status(bot, std::move(reply.error()));
  return reachable_bot_status(bot, *reply);
}

std::vector<BotStatus> poll_all(const std::vector<BotInstance>& bots, std::chrono::milliseconds limit) {
  // Threads of their own, never the worker pool this task occupies.
  std::vector<std::future<BotStatus>> polls;
  polls.reserve(bots.size());
  for (const auto& bot : bots)
    polls.push_back(std::async(std::launch::async, [&bot, limit] { return poll_bot_status(bot, limit); }));
  std::vector<BotStatus> statuses;
  statuses.reserve(bots.size());
  for (auto& poll : polls) statuses.push_back(poll.get());
  return statuses;
}

void record_online_changes(const std::vector<BotStatus>& statuses, AppState& state) {
  // Database first, then the tracks: the one order every holder keeps.
  auto db = state.db.lock();
  if (!db) return;
  auto tracks = state.reachability_tracks.lock();
  if (!tracks) return;
  auto& connection = **db;

  std::vector<std::string> went_offline, came_online;
  for (const auto& status : statuses) {
    const std::string_view now_seen = status.reachable ? kOnline : kOffline;
    const auto last = newest_event(connection, status.id);
    auto [entry, created] = (*tracks)->try_emplace(status.id);
    auto& track = entry->second;
    if (created) track.announced = last.value_or("");

    if (track.announced != now_seen) {
      if (track.pending != now_seen) {
        track.pending = std::string(now_seen);
        track.pending_since = state.monotonic_now();
      } else if (std::chrono::duration_cast<std::chrono::seconds>(state.monotonic_now() - track.pending_since) >=
                 kReportAfter) {
        (status.reachable ? came_online : went_offline).push_back(status.name);
        track.announced = std::string(now_seen);
        track.pending.reset();
      }
    } else {
      track.pending.reset();
    }
    if (last != now_seen) insert_event(connection, status, now_seen);
  }
  report(connection, "bot_offline", "bots_offline", went_offline);
  report(connection, "bot_online", "bots_online", came_online);
}

std::expected<std::vector<BotStatus>, std::string> get_all_bot_statuses(AppState& state) {
  std::vector<BotInstance> bots;
  {
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    auto listed = list_bots(**db, true);
    if (!listed) return std::unexpected(listed.error());
    bots = std::move(*listed);
  }
  auto statuses = poll_all(bots);
  record_online_changes(statuses, state);
  return statuses;
}

std::expected<BotStatus, std::string> get_bot_monitor_status(AppState& state, std::int64_t bot_id) {
  std::optional<BotInstance> bot;
  {
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    auto listed = list_bots(**db, false);
    if (!listed) return std::unexpected(listed.error());
    for (auto& row : *listed)
      if (row.id == bot_id) bot = std::move(row);
  }
  if (!bot) return std::unexpected(std::string(kUnbekannterBot));
  return poll_bot_status(*bot);
}

}  // namespace korvex::bot_registry
