// The pairing commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/kopplung/einloesen.hpp"
#include "modules/kopplung/veroeffentlichen.hpp"

namespace korvex {

void register_kopplung_commands(CommandRegistry& registry) {
  registry.add<"kopplung_starten">([](App& app) { return kopplung::kopplung_starten(app); });
  registry.add<"kopplung_einloesen">([](App& app, const std::string& adresse, const std::string& code) {
    return kopplung::kopplung_einloesen(app, adresse, code);
  });
}

}  // namespace korvex
