// The spoken commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/spracherkennung/sprachbefehle.hpp"

namespace korvex {

void register_sprachbefehle_commands(CommandRegistry& registry) {
  using namespace spracherkennung;
  registry.add<"voice_commands">([](const std::optional<std::string>& language) { return voice_commands(language); });
  registry.add<"match_voice_command">([](const std::string& transcript, const std::optional<std::string>& language) {
    return match_voice_command(transcript, language);
  });
}

}  // namespace korvex
