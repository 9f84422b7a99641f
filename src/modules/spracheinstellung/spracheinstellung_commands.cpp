// The page's speech choice and voice consent commands, bound to their rows of
// the command table.
#include "app/command_registrations.hpp"
#include "modules/spracheinstellung/spracheinstellung.hpp"

namespace korvex {

void register_spracheinstellung_commands(CommandRegistry& registry) {
  using namespace spracheinstellung;
  registry.add<"sprach_weg">([](AppState& state) { return sprach_weg(state, sprach_umgebung()); });
  registry.add<"voice_settings">([](AppState& state) { return voice_settings(state, sprach_umgebung()); });
  registry.add<"set_voice_enabled">(
      [](AppState& state, bool enabled) { return set_voice_enabled(state, sprach_umgebung(), enabled); });
}

}  // namespace korvex
