// The reconciliation's commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/abgleich/lauf.hpp"
#include "modules/abgleich/status.hpp"

namespace korvex {

void register_abgleich_commands(CommandRegistry& registry) {
  registry.add<"abgleich_jetzt">([](App& app) { return abgleich::abgleich_lauf(app); });
  registry.add<"abgleich_status">([](App& app) -> std::expected<abgleich::AbgleichStatus, std::string> {
    auto state = app.state();
    if (!state) return std::unexpected(state_not_managed("abgleich_status"));
    return abgleich::abgleich_status(*state);
  });
}

}  // namespace korvex
