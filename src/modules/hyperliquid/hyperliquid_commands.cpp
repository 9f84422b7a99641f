// The page's exchange reachability command, bound to its row.
#include "app/command_registrations.hpp"
#include "modules/hyperliquid/exchange_reachability.hpp"

namespace korvex {

void register_hyperliquid_commands(CommandRegistry& registry) {
  registry.add<"boersen_status">([](AppState& state) { return hyperliquid::boersen_status(state); });
}

}  // namespace korvex
