// The set-up of a new bot, bound to its row of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"

namespace korvex {

void register_bot_einrichtung_commands(CommandRegistry& registry) {
  registry.add<"bot_einrichten">([](App& app, AppState& state, const bot_einrichtung::NeuerBot& request) {
    return bot_einrichtung::bot_einrichten(app, state, request);
  });
}

}  // namespace korvex
