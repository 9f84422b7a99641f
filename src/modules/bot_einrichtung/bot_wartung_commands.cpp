// Update, removal and the credential push of installed bots, bound to their
// rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_einrichtung/bot_wartung.hpp"
#include "modules/bot_einrichtung/konto_an_bots.hpp"

namespace korvex {

void register_bot_wartung_commands(CommandRegistry& registry) {
  registry.add<"bot_aktualisieren">([](App& app, AppState& state, std::int64_t id) {
    server_skripte::SshLaeufer laeufer(app);
    return bot_einrichtung::bot_aktualisieren(app, state, id, laeufer);
  });
  registry.add<"bot_entfernen">([](App& app, AppState& state, std::int64_t id) {
    server_skripte::SshLaeufer laeufer(app);
    return bot_einrichtung::bot_entfernen(app, state, id, laeufer);
  });
  registry.add<"konto_an_bots">([](App& app, AppState& state, const std::string& account_id) {
    server_skripte::SshLaeufer laeufer(app);
    return bot_einrichtung::konto_an_bots(app, state, account_id, laeufer);
  });
}

}  // namespace korvex
