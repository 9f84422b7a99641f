// The update commands, bound to their rows of the command table. A handheld
// build answers the check and the install from its own manifest instead.
#include "app/command_registrations.hpp"
#include "modules/updater/update_status.hpp"

namespace korvex {

void register_updater_commands(CommandRegistry& registry) {
#ifdef KORVEX_HANDHELD
  registry.add<"check_for_update">(
      [] { return updater::handheld_check_for_update(updater::AndroidQuelle::standard()); });
  registry.add<"install_update">([] { return updater::handheld_install_update(updater::AndroidQuelle::standard()); });
#else
  registry.add<"check_for_update">([] { return updater::check_for_update(updater::built_config()); });
  registry.add<"install_update">([] { return updater::install_update(updater::built_config()); });
#endif
  registry.add<"current_version">([] { return updater::current_version(); });
  registry.add<"update_endpoint">([] { return updater::update_endpoint(); });
}

}  // namespace korvex
