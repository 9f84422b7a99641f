// The prop-firm rule set handed out as it is read, bound to its row.
#include "app/command_registrations.hpp"
#include "modules/propfirm/regelwerk.hpp"

namespace korvex {

void register_propfirm_commands(CommandRegistry& registry) {
  registry.add<"load_prop_firm_rules">([](AppState&) { return propfirm::read_prop_firm_rules(); });
}

}  // namespace korvex
