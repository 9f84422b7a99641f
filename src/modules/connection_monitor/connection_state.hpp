#pragma once
// The watch's current verdict: one optional yes/no for the whole process
// (nothing until the first poll has finished), written only by the watch.
#include <optional>

#include "app/poison_mutex.hpp"

namespace korvex::connection_monitor {

using ConnectionSlot = PoisonMutex<std::optional<bool>>;

// The process's slot, created empty on first use.
ConnectionSlot& connection_state();

// The slot's value; nothing while unknown or when its lock is poisoned.
std::optional<bool> get_connection_status(ConnectionSlot& slot = connection_state());

}  // namespace korvex::connection_monitor
