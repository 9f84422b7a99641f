// The page's market offer command, bound to its row.
#include "app/command_registrations.hpp"
#include "modules/markt_angebot/markt_angebot.hpp"

namespace korvex {

void register_markt_angebot_commands(CommandRegistry& registry) {
  registry.add<"markt_angebot">([](const std::string& symbol) { return markt_angebot::markt_angebot(symbol); });
}

}  // namespace korvex
