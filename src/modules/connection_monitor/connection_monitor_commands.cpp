// The page's question for the watch's verdict, bound to its row.
#include "app/command_registrations.hpp"
#include "modules/connection_monitor/connection_state.hpp"

namespace korvex {

void register_connection_monitor_commands(CommandRegistry& registry) {
  registry.add<"get_connection_status">([] { return connection_monitor::get_connection_status(); });
}

}  // namespace korvex
