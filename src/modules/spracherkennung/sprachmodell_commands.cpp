// The speech model's commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/spracherkennung/sprachmodell.hpp"

namespace korvex {

void register_sprachmodell_commands(CommandRegistry& registry) {
  registry.add<"sprachmodell_stand">([](App& app) {
    return spracherkennung::sprachmodell_stand(app, spracherkennung::SprachmodellQuelle::standard().datei.bytes);
  });
  registry.add<"sprachmodell_laden">(
      [](App& app) { return spracherkennung::sprachmodell_laden(app, spracherkennung::SprachmodellQuelle::standard()); });
}

}  // namespace korvex
