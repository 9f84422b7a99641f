// The set-up of a new bot, the server preparation and the strategy upload,
// bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/server_vorbereitung.hpp"
#include "modules/bot_einrichtung/strategie.hpp"

namespace korvex {

void register_bot_einrichtung_commands(CommandRegistry& registry) {
  registry.add<"bot_einrichten">([](App& app, AppState& state, const bot_einrichtung::NeuerBot& request) {
    return bot_einrichtung::bot_einrichten(app, state, request);
  });
  registry.add<"server_vorbereiten">([](App& app) {
    server_skripte::SshLaeufer laeufer(app);
    return bot_einrichtung::server_vorbereiten(app, laeufer);
  });
  registry.add<"bot_strategie_uebertragen">([](App& app, AppState& state, std::int64_t bot_id,
                                               const std::vector<double>& eingaben, const std::string& zeitrahmen) {
    server_skripte::SshLaeufer laeufer(app);
    return bot_einrichtung::bot_strategie_uebertragen(state, laeufer, bot_id, eingaben, zeitrahmen);
  });
}

}  // namespace korvex
