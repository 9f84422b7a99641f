#pragma once
// The status loop: every few seconds it tells the page (`connection-status`)
// how the AI access, the database, the signal service and the trader's bots
// stand. The AI access and the database are checked on every tick; the
// signal service and the bots on every twelfth, starting with the first, and
// repeated in between. It writes no log lines: every failure is a state.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "api/claude/claude_models.hpp"
#include "app/runtime.hpp"
#include "modules/connection_monitor/signal_probe.hpp"
#include "modules/vps_client/bot_status.hpp"

namespace korvex {
class App;
}

namespace korvex::connection_monitor {

// The payload of `connection-status`, members in this order.
struct ConnectionStatus {
  bool tradingview = false;
  bool claude = false;
  std::string vps;
  std::string db;
  std::string cdp;
  std::optional<std::string> vps_detail;
  std::string zirpel;
  std::optional<std::string> zirpel_detail;
};
void to_json(nlohmann::ordered_json& json, const ConnectionStatus& status);

struct StatusLoopSettings {
  Pause pause{std::chrono::seconds(5)};  // after each tick
  std::uint32_t check_every = 12;        // ticks from one signal and bot check to the next
  SignalProbeSettings signal;
  api::ClaudeEndpoint claude;
  std::chrono::milliseconds bot_limit = vps_client::kStatusLimit;  // one bot's status request

  // The process's addresses and the standard periods and limits.
  static StatusLoopSettings standard();
};

// The bots: every active one polled at once. "off" without an active bot,
// "error" with a poisoned lock or an unreadable list (nothing polled then).
// Running bots that belong to an account set "bot_gestartet" and their own
// "bot_{id}_gestartet" to "ja".
CheckState check_bots(App& app, std::chrono::milliseconds limit);

class ConnectionStatusLoop {
 public:
  ConnectionStatusLoop(App& app, StatusLoopSettings settings);

  // One tick: the checks, the flags of `AppState`, the event; answers what was sent.
  ConnectionStatus tick();

  std::uint32_t ticks() const { return ticks_; }
  const StatusLoopSettings& settings() const { return settings_; }

 private:
  App& app_;
  StatusLoopSettings settings_;
  std::uint32_t ticks_ = 0;  // wraps at its width
  CheckState vps_{"off", std::nullopt};
  CheckState zirpel_{"off", std::nullopt};
};

// Runs the loop as a background task for the life of the runtime: the first
// tick at once, then the pause after each tick.
void connection_status_loop(App& app, StatusLoopSettings settings = StatusLoopSettings::standard());

}  // namespace korvex::connection_monitor
