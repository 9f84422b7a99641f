/*
 * Polls the bots for their status and records when one goes online or offline.
 * get_all_bot_statuses copies the active bots out under the database lock, releases it, lets
 * poll_all ask them on separate threads, and hands the answers to record_online_changes, which
 * locks again. There a change is written to `bot_events` at once but reaches the activity log only
 * after lasting kReportAfter; state.reachability_tracks carries the waiting changes from one poll
 * to the next. A bot that cannot be reached yields a status with an error text, not a failed call.
 */
#include "modules/bot_registry/status_monitor.hpp"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <unordered_map>

#include "app/runtime.hpp"
#include "app/utc_time.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "db/transaktion.hpp"
#include "platform/url_parts.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_registry {
namespace {

// datetime('now') is UTC to the second, so events can share a created_at; the newest is therefore
// found by id.
constexpr std::string_view kInsertEvent =
    "INSERT INTO bot_events (bot_id, event_type, details, created_at)\n"
    "             VALUES (?1, ?2, ?3, datetime('now'))";

constexpr std::string_view kOnline = "online";
constexpr std::string_view kAbfrageAbgebrochen = "Bot nicht erreichbar: Abfrage abgebrochen";
constexpr std::string_view kOffline = "offline";

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// Each bot's newest online/offline event by id; any failure counts as none for all.
std::unordered_map<std::string, std::string> newest_events(db::Connection& connection,
                                                           const std::vector<BotStatus>& statuses) {
  auto found = db::catch_sqlite([&] {
    // The ids travel as one JSON text, so the same cached statement serves any number of bots.
    // They are pushed as strings, giving ["3","7"] and not [3,7], to compare as text with
    // bot_events.bot_id.
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& status : statuses) ids.push_back(status.id);
    auto& query = connection.cached(kNewestEvent);
    db::ResetAfter fertig(query);
    query.bind(1, ids.dump());
    std::unordered_map<std::string, std::string> newest;
    // A bot without events still yields a row, with NULL as its type; it is left out of the map,
    // so a failed lookup means "no event yet".
    while (query.executeStep())
      if (!query.isColumnNull(1)) newest[db::text_column(query, 0, "Bot-Ereignis")] = db::text_column(query, 1, "Bot-Ereignis");
    return newest;
  });
  // With an empty map, record_online_changes finds no last event and writes a new one for each
  // bot.
  return found ? std::move(*found) : std::unordered_map<std::string, std::string>{};
}

// The polls' own threads: started when needed, kept for the next poll.
WorkerPool& poll_threads() {
  // Created by the first poll. poll_all blocks until its answers are in, and on the pool it runs
  // on itself its polls could be queued behind the very thread it holds.
  static WorkerPool pool(kPollsAtOnce);
  return pool;
}

void insert_event(db::Connection& connection, const BotStatus& status, std::string_view type) {
  // A failed insert only loses this row; the next poll tries again.
  (void)db::catch_sqlite([&] {
    auto& insert = connection.cached(kInsertEvent);
    insert.bind(1, status.id);
    insert.bind(2, std::string(type));
    // The details are the poll's error text, so an online event has NULL there.
    if (status.error) insert.bind(3, *status.error);
    else insert.bind(3);
    insert.exec();
  });
}

// Sums up a whole pass in one entry: no names write nothing, a single name is logged under `one`,
// and three are logged under `many` with count 3 and the names joined as "A, B, C".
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
  // The bot's own answer wins; the symbol in the registry only fills the gap.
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

// The remaining fields keep their defaults, so the bot shows as not running with a balance of 0,
// and nothing from an earlier poll is carried over.
BotStatus unreachable_bot_status(const BotInstance& bot, std::string error) {
  BotStatus status;
  status.id = std::to_string(bot.id);
  status.name = bot.name;
  status.symbol = bot.symbol;
  status.error = std::move(error);
  status.last_checked = now_iso_utc();
  return status;
}

namespace {

// Takes the reply by value so that its error text can be moved into the status.
BotStatus status_of(const BotInstance& bot, std::expected<vps_client::RawStatus, std::string> reply) {
  if (!reply) return unreachable_bot_status(bot, std::move(reply.error()));
  return reachable_bot_status(bot, *reply);
}

}  // namespace

BotStatus poll_bot_status(const BotInstance& bot, std::chrono::milliseconds limit) {
  return status_of(bot, vps_client::fetch_bot_status(bot.base_url, limit));
}

BotStatus poll_bot_status(const BotInstance& bot, const vps_client::Runde& runde, std::chrono::milliseconds limit) {
  return status_of(bot, vps_client::fetch_bot_status(bot.base_url, runde, limit));
}

namespace {

constexpr std::chrono::milliseconds kSitzungAbwarten{50};

// Opens once; whoever waits goes on from then.
class Tor {
 public:
  void oeffnen() {
    {
      // The lock ends before the notify, so a woken thread does not run straight into a held
      // mutex. Opening twice is harmless, which matters because both the session callback and the
      // Oeffner may do it.
      std::lock_guard lock(mutex_);
      offen_ = true;
    }
    offen_cv_.notify_all();
  }
  void warten(std::chrono::steady_clock::time_point bis) {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before the wait began as well as a spurious wake-up.
    offen_cv_.wait_until(lock, bis, [&] { return offen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable offen_cv_;
  bool offen_ = false;
};

// Opens its gate when it goes, whether its task ran or the pool dropped it.
struct Oeffner {
  std::shared_ptr<Tor> tor;
  explicit Oeffner(std::shared_ptr<Tor> t) : tor(std::move(t)) {}
  // Declaring the destructor suppresses the implicit move, so it is asked for here. A moved-from
  // shared_ptr is null, which keeps the emptied copies from opening the gate while the task is
  // handed to the pool.
  Oeffner(Oeffner&&) = default;
  ~Oeffner() {
    if (tor) tor->oeffnen();
  }
};

}  // namespace

// Blocks until each bot has an answer or its task is gone.
std::vector<BotStatus> poll_all(const std::vector<BotInstance>& bots, std::chrono::milliseconds limit) {
  if (bots.empty()) return {};
  std::vector<std::string> urls;
  urls.reserve(bots.size());
  for (const auto& bot : bots) urls.push_back(bot.base_url);
  // Shared ownership keeps the round alive for the tasks, which read it from several threads and
  // therefore get it as const.
  const auto runde = std::make_shared<const vps_client::Runde>(vps_client::Runde::lesen(urls));

  std::vector<std::future<BotStatus>> polls(bots.size());
  auto post = [&](std::size_t i, std::shared_ptr<const vps_client::Runde> mit, std::shared_ptr<Tor> tor) {
    // The task owns its promise: a task the pool drops (while the program
    // ends) breaks it instead of leaving the wait below hanging.
    std::promise<BotStatus> answer;
    // The future has to be taken before the promise moves into the task.
    polls[i] = answer.get_future();
    // The bot is captured by reference, which relies on `bots` staying in place until the answers
    // are collected at the end.
    poll_threads().post([&bot = bots[i], limit, mit = std::move(mit), oeffner = Oeffner(std::move(tor)),
                         answer = std::move(answer)]() mutable {
      answer.set_value(poll_bot_status(bot, *mit, limit));
    });
  };
  // Bots behind one host and port: the first goes alone until its server
  // has handed over a TLS session (or it ended), then the others resume that
  // session instead of a full handshake each. A far server's handshake takes
  // round trips: the others wait for it only so long.
  std::map<std::string, std::vector<std::size_t>> je_server;
  // With bots 0, 2 and 3 behind one server and bot 1 alone on another, 0 and 1 are posted without
  // waiting; 2 and 3 follow once the gate of 0 opens or the time is up.
  for (std::size_t i = 0; i < bots.size(); ++i) {
    const auto parts = platform::parse_url(bots[i].base_url);
    const auto key = vps_client::tls_pin_key(bots[i].base_url);
    // Without https, a key or a session store in the round there is no session to share, so such a
    // bot need not wait for another.
    if (parts && parts->scheme == "https" && key && runde->options.sitzungen) je_server[*key].push_back(i);
    else post(i, runde, nullptr);
  }
  // Points into the vectors of je_server, which must not change from here on.
  std::vector<std::pair<std::shared_ptr<Tor>, const std::vector<std::size_t>*>> warten;
  for (const auto& [key, reihe] : je_server) {
    if (reihe.size() == 1) {
      post(reihe.front(), runde, nullptr);
      continue;
    }
    auto tor = std::make_shared<Tor>();
    // The first bot gets its own copy of the round, because the callback is meant for its poll
    // alone.
    auto erste = std::make_shared<vps_client::Runde>(*runde);
    erste->options.bei_sitzung = [tor] { tor->oeffnen(); };
    post(reihe.front(), std::move(erste), tor);
    warten.emplace_back(std::move(tor), &reihe);
  }
  // One deadline for all servers, not one each: with five slow servers the wait is at most about
  // 50 ms in total, not 250.
  const auto bis = std::chrono::steady_clock::now() + kSitzungAbwarten;
  for (const auto& [tor, reihe] : warten) {
    // Returns the same way whether the gate opened or time ran out; without a session, the others
    // simply make a full handshake.
    tor->warten(bis);
    for (std::size_t k = 1; k < reihe->size(); ++k) post((*reihe)[k], runde, nullptr);
  }
  std::vector<BotStatus> statuses;
  statuses.reserve(bots.size());
  for (std::size_t i = 0; i < bots.size(); ++i) {
    // Collecting by index keeps the order of `bots`, whichever poll ends first. A broken promise
    // turns into an unreachable status, so the result has one entry per bot.
    try {
      statuses.push_back(polls[i].get());
    } catch (const std::future_error&) {
      statuses.push_back(unreachable_bot_status(bots[i], std::string(kAbfrageAbgebrochen)));
    }
  }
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
  const auto newest = newest_events(connection, statuses);
  // One transaction for the pass's writes; without one each row is its own.
  std::optional<db::Transaktion> transaktion;
  (void)db::catch_sqlite([&] { transaktion.emplace(connection); });
  for (const auto& status : statuses) {
    const std::string_view now_seen = status.reachable ? kOnline : kOffline;
    const auto it = newest.find(status.id);
    const std::optional<std::string> last =
        it == newest.end() ? std::nullopt : std::optional<std::string>(it->second);
    auto [entry, created] = (*tracks)->try_emplace(status.id);
    auto& track = entry->second;
    // A new track starts from the stored event, so a bot whose state is unchanged since the last
    // run is not reported again. Without an event the text is empty, differs from both states, and
    // the first state seen has to last like any change.
    if (created) track.announced = last.value_or("");

    // Say "online" was announced and a poll sees the bot offline: the clock starts. Twenty seconds
    // later it is too early; at 35 seconds the change is reported and becomes the announced state.
    // Had the bot been back at 20 seconds, the pending change would be dropped and the activity
    // log would hear nothing.
    if (track.announced != now_seen) {
      if (track.pending != now_seen) {
        track.pending = std::string(now_seen);
        // Time is only compared when a poll comes in, so it takes at least two polls seeing the
        // same change to report it.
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
    // Compares with the stored event, not with the track, so a short dropout leaves an offline and
    // an online row even if the activity log never mentions it.
    if (last != now_seen) insert_event(connection, status, now_seen);
  }
  report(connection, "bot_offline", "bots_offline", went_offline);
  report(connection, "bot_online", "bots_online", came_online);
  // Comes after both reports, so the activity entries are committed together with the events.
  if (transaktion) (void)db::catch_sqlite([&] { transaktion->commit(); });
}

std::expected<std::vector<BotStatus>, std::string> get_all_bot_statuses(AppState& state) {
  // Filled inside the block so that the lock ends there: a poll may take up to its time limit, and
  // record_online_changes takes the lock itself.
  std::vector<BotInstance> bots;
  {
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    auto listed = list_bots(**db, true);
    if (!listed) return std::unexpected(listed.error());
    bots = std::move(*listed);
  }
  auto statuses = poll_all(bots);
  // Returns no result, so the caller gets the statuses even when nothing could be recorded.
  record_online_changes(statuses, state);
  return statuses;
}

std::expected<BotStatus, std::string> get_bot_monitor_status(AppState& state, std::int64_t bot_id) {
  std::optional<BotInstance> bot;
  {
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    // Reads the whole list and picks the bot from it, so an unreadable row of another bot fails
    // this call too.
    auto listed = list_bots(**db, false);
    if (!listed) return std::unexpected(listed.error());
    for (auto& row : *listed)
      if (row.id == bot_id) bot = std::move(row);
  }
  if (!bot) return std::unexpected(std::string(kUnbekannterBot));
  return poll_bot_status(*bot);
}

}  // namespace korvex::bot_registry
