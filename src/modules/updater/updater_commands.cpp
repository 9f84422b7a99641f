// The update commands, bound to their rows of the command table. A handheld
// build answers the check and the install from its own manifest instead.
#include "app/command_registrations.hpp"
#include "app/version.hpp"
#include "modules/updater/android_manifest.hpp"
#include "modules/updater/update_status.hpp"

namespace korvex {

namespace {

#ifdef KORVEX_HANDHELD
updater::UpdateStatus handheld_check() {
  updater::UpdateStatus status;
  status.current_version = updater::current_version();
  auto stand = updater::fetch_android_manifest(updater::AndroidQuelle::standard());
  if (!stand) {
    status.offline = true;
    status.error = stand.error();
  } else if (*stand && updater::is_newer_version((*stand)->version, status.current_version)) {
    status.available = true;
    status.version = (*stand)->version;
    status.notes = (*stand)->notes;
  }
  return status;
}

std::expected<bool, std::string> handheld_install() {
  auto stand = updater::fetch_android_manifest(updater::AndroidQuelle::standard());
  if (!stand) return std::unexpected(stand.error());
  return *stand && updater::is_newer_version((*stand)->version, updater::current_version());
}
#endif

}  // namespace

void register_updater_commands(CommandRegistry& registry) {
#ifdef KORVEX_HANDHELD
  registry.add<"check_for_update">([] { return handheld_check(); });
  registry.add<"install_update">([] { return handheld_install(); });
#else
  registry.add<"check_for_update">([] { return updater::check_for_update(updater::built_config()); });
  registry.add<"install_update">([] { return updater::install_update(updater::built_config()); });
#endif
  registry.add<"current_version">([] { return updater::current_version(); });
  registry.add<"update_endpoint">([] { return updater::update_endpoint(); });
}

}  // namespace korvex
