#pragma once
// The four update commands' routines, without the page: the check that never
// fails, the install, the running version and the configured endpoint.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

#include "modules/updater/android_manifest.hpp"
#include "modules/updater/updater.hpp"
#include "platform/service_urls.hpp"

namespace korvex::updater {

struct UpdateStatus {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::string current_version;
  bool offline = false;
  std::optional<std::string> error;
};
void to_json(nlohmann::ordered_json& out, const UpdateStatus& status);

// The build's updater entry among the shell's plugin settings:
// {"updater": {"endpoints": [<update server>/updates/app-b/latest.json], "pubkey": …}}.
nlohmann::ordered_json plugin_settings(const platform::ServiceUrls& urls = platform::service_urls());
// The configuration the commands use: the entry above and this platform's key.
UpdaterConfig built_config(const platform::ServiceUrls& urls = platform::service_urls());

// Every outcome as a status: a missing manifest or none of the fallback
// platforms counts as no update, any other failure as offline with its text.
UpdateStatus check_for_update(const UpdaterConfig& config);
// Checks again, downloads, verifies and installs: false when nothing newer
// is offered, the failure's text otherwise; true once the install returns.
std::expected<bool, std::string> install_update(const UpdaterConfig& config, const InstallSteps& steps = {});

// The same two commands in a build for handhelds, answered from the handheld
// manifest: nothing is downloaded or installed there.
UpdateStatus handheld_check_for_update(const AndroidQuelle& quelle);
std::expected<bool, std::string> handheld_install_update(const AndroidQuelle& quelle);

std::string current_version();
// The first configured endpoint, "—" when there is none to name.
std::string update_endpoint(const nlohmann::ordered_json& plugins = plugin_settings());

}  // namespace korvex::updater
