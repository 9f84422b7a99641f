// The trade import command, bound to its row of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_handel/handel_abholen.hpp"

namespace korvex {

void register_bot_handel_abholen_commands(CommandRegistry& registry) {
  registry.add<"bot_handel_abholen">(
      [](App& app) { return bot_handel::bot_handel_abholen(app, bot_handel::AbholEinstellungen::standard()); });
}

}  // namespace korvex
