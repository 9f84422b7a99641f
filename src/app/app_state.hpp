#pragma once
// The state shared by every command and background task, registered once by
// the setup hook and alive until the process ends.
#include <atomic>
#include <chrono>
#include <memory>

#include "app/poison_mutex.hpp"
#include "db/connection.hpp"
#include "modules/bot_registry/reachability_track.hpp"

namespace korvex {

struct AppState {
  explicit AppState(db::Connection connection,
                    bot_registry::MonotonicClock clock = [] { return std::chrono::steady_clock::now(); })
      : db(std::move(connection)), monotonic_now(std::move(clock)) {}

  // Every statement of the system runs while holding this lock.
  PoisonMutex<db::Connection> db;
  // Reported in the connection status; holders read them without a lock.
  std::shared_ptr<std::atomic<bool>> tradingview_connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> claude_connected = std::make_shared<std::atomic<bool>>(false);
  // The status monitor's memory of each bot; always taken after `db`.
  PoisonMutex<bot_registry::ReachabilityTracks> reachability_tracks{{}};
  // Times how long a bot has kept a changed reachability.
  bot_registry::MonotonicClock monotonic_now;
};

}  // namespace korvex
