#pragma once
// The state shared by every command and background task, registered once by
// the setup hook and alive until the process ends.
#include <atomic>
#include <memory>

#include "app/poison_mutex.hpp"
#include "db/connection.hpp"

namespace korvex {

struct AppState {
  explicit AppState(db::Connection connection) : db(std::move(connection)) {}

  // Every statement of the system runs while holding this lock.
  PoisonMutex<db::Connection> db;
  // Reported in the connection status; holders read them without a lock.
  std::shared_ptr<std::atomic<bool>> tradingview_connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> claude_connected = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace korvex
