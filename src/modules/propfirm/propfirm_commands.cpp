// The prop-firm rule set handed out as it is read, and the check of a saved
// analysis against it, bound to their rows.
#include "app/command_registrations.hpp"
#include "modules/propfirm/prop_pruefung.hpp"
#include "modules/propfirm/regelwerk.hpp"

namespace korvex {

void register_propfirm_commands(CommandRegistry& registry) {
  registry.add<"load_prop_firm_rules">([](AppState&) { return propfirm::read_prop_firm_rules(); });
  registry.add<"prop_pruefung_analyse">([](AppState& state, std::int64_t id) {
    return propfirm::prop_pruefung_analyse(state, id, propfirm::resource_dir());
  });
}

}  // namespace korvex
