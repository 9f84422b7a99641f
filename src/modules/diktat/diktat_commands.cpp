// The dictation's commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/diktat/diktat.hpp"

namespace korvex {

void register_diktat_commands(CommandRegistry& registry) {
  registry.add<"diktat_start">([](App& app, const std::string& sprache, bool einzeln, std::uint64_t sitzung) {
    return diktat::diktat_start(app, sprache, einzeln, sitzung);
  });
  registry.add<"diktat_stop">([] { diktat::diktat_stop(); });
}

}  // namespace korvex
