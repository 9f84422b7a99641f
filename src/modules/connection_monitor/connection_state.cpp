/*
 * Keeps a single optional flag behind a mutex and hands readers a copy taken while the lock is
 * held.
 */
#include "modules/connection_monitor/connection_state.hpp"

namespace korvex::connection_monitor {

ConnectionSlot& connection_state() {
  static ConnectionSlot slot(std::nullopt);
  return slot;
}

std::optional<bool> get_connection_status(ConnectionSlot& slot) {
  auto value = slot.lock();
  if (!value) return std::nullopt;
  return **value;
}

}  // namespace korvex::connection_monitor
