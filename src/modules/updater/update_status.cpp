/*
 * Joins the updater to the commands: settings are built from the service addresses and the key, an
 * Updater is made from them, and its nested results become plain values. Nothing is kept between
 * calls, so an install repeats the check instead of using an earlier one. The handheld pair asks
 * the Android manifest and goes past the Updater.
 */
#include "modules/updater/update_status.hpp"

#include "app/version.hpp"
#include "platform/test_seams.hpp"

// The public key that verifies update packages: the Base64 of its PEM text,
// given by the build (a CMake cache value).
#ifndef KORVEX_UPDATE_PUBKEY
#define KORVEX_UPDATE_PUBKEY ""
#endif

namespace korvex::updater {

namespace {

// With the fallback 0.0.0, any release above it counts as newer.
SemVer running_version() {
  // The build's own version is a valid one; a build that is not falls back to 0.0.0.
  auto parsed = parse_semver(kAppVersion);
  return parsed ? *parsed : SemVer{};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const UpdateStatus& s) {
  // An unset text is written as null instead of being left out, so a reader finds all six members
  // in each status, in the order below.
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? nlohmann::ordered_json(*t) : nullptr; };
  out = nlohmann::ordered_json::object();
  out["available"] = s.available;
  out["version"] = text_or_null(s.version);
  out["notes"] = text_or_null(s.notes);
  out["current_version"] = s.current_version;
  out["offline"] = s.offline;
  out["error"] = text_or_null(s.error);
}

nlohmann::ordered_json plugin_settings(const platform::ServiceUrls& urls) {
  const std::string endpoint = urls.url(platform::Service::updates) + "/updates/app-b/latest.json";
  std::string pubkey = KORVEX_UPDATE_PUBKEY;
  // A key from the seam replaces the one compiled in.
  if (auto seam = platform::update_pubkey_seam()) pubkey = *seam;
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({endpoint});
  updater["pubkey"] = pubkey;
  // nlohmann reads a list of pairs that start with a string as an object, so this is an object
  // with one member and not an array.
  return {{"updater", updater}};
}

// Reads back what plugin_settings wrote, so the endpoint in use and the one update_endpoint names
// by default have the same source. Both members must exist there, because operator[] on a const
// object does not add missing keys.
UpdaterConfig built_config(const platform::ServiceUrls& urls) {
  const auto settings = plugin_settings(urls);
  UpdaterConfig config;
  for (const auto& endpoint : settings["updater"]["endpoints"]) config.endpoints.push_back(endpoint.get<std::string>());
  config.pubkey = settings["updater"]["pubkey"].get<std::string>();
  // With a target set, Updater::check reports a platform that is missing from the manifest as
  // Kind::other, which check_for_update shows as offline and not as no update.
  config.target = std::string(kPlatformKey);
  return config;
}

UpdateStatus check_for_update(const UpdaterConfig& config) {
  UpdateStatus status;
  status.current_version = std::string(kAppVersion);
  // A refused configuration, such as one without endpoints, is shown as offline too, with the text
  // of the refusal.
  auto updater = Updater::build(config, running_version());
  if (!updater) {
    status.offline = true;
    status.error = updater.error();
    return status;
  }
  auto outcome = updater->check();
  if (outcome) {
    // The outer value says that the check worked; the inner optional is empty when nothing newer
    // is offered.
    if (*outcome) {
      status.available = true;
      status.version = (*outcome)->version;
      status.notes = (*outcome)->notes;
    }
    return status;
  }
  using Kind = CheckFailure::Kind;
  // No endpoint gave a manifest, or none fits the platform: the status stays at no update, without
  // an error text.
  if (outcome.error().kind == Kind::release_not_found || outcome.error().kind == Kind::targets_not_found) return status;
  status.offline = true;
  status.error = outcome.error().text;
  return status;
}

std::expected<bool, std::string> install_update(const UpdaterConfig& config, const InstallSteps& steps) {
  auto updater = Updater::build(config, running_version());
  if (!updater) return std::unexpected(updater.error());
  auto outcome = updater->check();
  if (!outcome) return std::unexpected(outcome.error().text);
  if (!*outcome) return false;
  // The first star opens the expected and the second the optional, both tested just above.
  auto package = updater->download(**outcome);
  if (!package) return std::unexpected(package.error());
  if (auto installed = updater->install(**outcome, *package, steps); !installed) return std::unexpected(installed.error());
  // Reached only when the end_process step returns; InstallSteps::end_process_now ends the process
  // before that.
  return true;
}

// A failed fetch is offline with its text; an empty result or a version that is not newer leaves
// the status at no update.
UpdateStatus handheld_check_for_update(const AndroidQuelle& quelle) {
  UpdateStatus status;
  status.current_version = current_version();
  auto stand = fetch_android_manifest(quelle);
  if (!stand) {
    status.offline = true;
    status.error = stand.error();
  } else if (*stand && is_newer_version((*stand)->version, status.current_version)) {
    status.available = true;
    status.version = (*stand)->version;
    status.notes = (*stand)->notes;
  }
  return status;
}

std::expected<bool, std::string> handheld_install_update(const AndroidQuelle& quelle) {
  auto stand = fetch_android_manifest(quelle);
  if (!stand) return std::unexpected(stand.error());
  // True says only that a newer version is offered. The left side must stay first, as it guards
  // the access to an empty result.
  return *stand && is_newer_version((*stand)->version, current_version());
}

std::string current_version() { return std::string(kAppVersion); }

std::string update_endpoint(const nlohmann::ordered_json& plugins) {
  static const std::string kNone = "—";
  if (!plugins.is_object()) return kNone;
  auto entry = plugins.find("updater");
  if (entry == plugins.end() || !entry->is_object()) return kNone;
  auto endpoints = entry->find("endpoints");
  // Emptiness is tested before front(), which has no defined result on an empty array.
  if (endpoints == entry->end() || !endpoints->is_array() || endpoints->empty()) return kNone;
  const auto& first = endpoints->front();
  return first.is_string() ? first.get<std::string>() : kNone;
}

}  // namespace korvex::updater
