/*
 * Gathers the state of several connections in a repeating background task and emits it as one
 * event. Each tick checks the stored Claude access and the database afresh, while the signal hosts
 * and the bots are polled only on some ticks and reported from kept results in between. The kept
 * results and the tick counter live in the loop object, which the task holds across runs.
 */
#include "modules/connection_monitor/status_loop.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "config/setup_flags.hpp"
#include "db/database.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/bot_registry/status_monitor.hpp"

namespace korvex::connection_monitor {

void to_json(nlohmann::ordered_json& json, const ConnectionStatus& status) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  json = nlohmann::ordered_json::object();
  json["tradingview"] = status.tradingview;
  json["claude"] = status.claude;
  json["vps"] = status.vps;
  json["db"] = status.db;
  json["cdp"] = status.cdp;
  json["vps_detail"] = text_or_null(status.vps_detail);
  json["zirpel"] = status.zirpel;
  json["zirpel_detail"] = text_or_null(status.zirpel_detail);
}

StatusLoopSettings StatusLoopSettings::standard() {
  StatusLoopSettings settings;
  settings.signal = SignalProbeSettings::standard();
  settings.claude = api::ClaudeEndpoint::standard();
  return settings;
}

// Distinguishes "off", when the list is empty, from "error", when the list cannot be read or no
// bot answers. Only the second kind of error carries a count.
CheckState check_bots(App& app, std::chrono::milliseconds limit) {
  const CheckState unreadable{"error", std::nullopt};
  auto state = app.state();
  if (!state) return unreadable;
  std::vector<bot_registry::BotInstance> bots;
  {
    // Held for the query only, never across the polls.
    auto db = state->db.lock();
    if (!db) return unreadable;
    auto listed = bot_registry::list_bots(**db, true);
    if (!listed) return unreadable;
    bots = std::move(*listed);
  }
  if (bots.empty()) return {"off", std::nullopt};

  const auto statuses = bot_registry::poll_all(bots, limit);
  std::size_t answering = 0;
  std::vector<std::int64_t> started;
  for (std::size_t i = 0; i < bots.size(); ++i) {
    // The two lists are matched by index, so poll_all has to return one status per bot in the same
    // order.
    if (statuses[i].reachable) ++answering;
    if (bots[i].account_id && statuses[i].reachable && statuses[i].running) started.push_back(bots[i].id);
  }
  // Flags are only ever set here: a bot seen stopped or unreachable later does not clear them.
  if (!started.empty()) {
    config::set_setting_flag(app, config::kBotGestartet, true);
    for (const auto id : started) config::set_setting_flag(app, config::bot_gestartet_key(id), true);
  }
  const std::string detail = std::to_string(answering) + "/" + std::to_string(bots.size());
  // The empty list has returned above, so 0 of 0 cannot pass as "ok". Two of three answering bots
  // give "warn" with "2/3".
  if (answering == bots.size()) return {"ok", detail};
  if (answering == 0) return {"error", detail};
  return {"warn", detail};
}

ConnectionStatusLoop::ConnectionStatusLoop(App& app, StatusLoopSettings settings)
    : app_(app), settings_(std::move(settings)) {}

ConnectionStatus ConnectionStatusLoop::tick() {
  ConnectionStatus status;
  status.tradingview = false;
  // An unreadable stored access counts as none.
  const auto access = api::load_claude_auth(app_);
  // The order matters: the load must have succeeded and hold an access before it is dereferenced,
  // and the key check runs only then.
  status.claude = access && *access && api::check_stored_claude_key(**access, settings_.claude);
  status.cdp = "off";

  auto state = app_.state();
  // Without an app state the shared flags are left alone and the database is reported as "error",
  // but the event still goes out.
  if (state) {
    state->tradingview_connected->exchange(status.tradingview);
    state->claude_connected->exchange(status.claude);
  }
  status.db = state ? db::check_database(*state) : "error";

  // The max keeps a setting of 0 from dividing by zero and makes it mean every tick. With 5, the
  // polls run when the counter is a multiple of 5.
  if (ticks_ % std::max<std::uint32_t>(settings_.check_every, 1) == 0) {
    zirpel_ = check_signal_service(settings_.signal);
    vps_ = check_bots(app_, settings_.bot_limit);
  }
  // Counted after the polls, so if one throws, the counter stays and the next tick tries them
  // again.
  ++ticks_;

  status.vps = vps_.state;
  status.vps_detail = vps_.detail;
  status.zirpel = zirpel_.state;
  status.zirpel_detail = zirpel_.detail;
  (void)app_.emit("connection-status", nlohmann::ordered_json(status));
  return status;
}

void connection_status_loop(App& app, StatusLoopSettings settings) {
  // Shared ownership keeps the object alive after this function returns, since the task's lambda
  // holds a copy of the pointer.
  auto loop = std::make_shared<ConnectionStatusLoop>(app, std::move(settings));
  start_background_task(app.runtime(), "connection_status_loop", Pause(0), [loop] {
    // The task would start over at once after a throwing tick; keep the
    // rhythm instead. The loop writes no log lines, so nothing is said.
    try {
      loop->tick();
    } catch (const std::exception&) {
    }
    // Reached after a caught exception too, so the same pause follows a failed tick.
    return loop->settings().pause;
  });
}

}  // namespace korvex::connection_monitor
