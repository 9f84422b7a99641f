#pragma once
// The handheld build's update manifest (`/updates/app-b/android.json`): the
// newest version, the address it downloads from (on the update server) and
// optional notes. It is read in object or array form; a repeated key makes
// it unreadable.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::updater {

struct AndroidStand {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
};

struct AndroidQuelle {
  std::string base_url;  // the update server, no trailing slash
  std::chrono::milliseconds limit{15'000};

  // The update server as the build and its seam name it.
  static AndroidQuelle standard();
};

// Nothing on 404; the HTTP client's texts for transport and status failures;
// "Update-Adresse außerhalb von {host}." when `url` does not begin with
// "https://{host}/" of the update server.
std::expected<std::optional<AndroidStand>, std::string> fetch_android_manifest(const AndroidQuelle& quelle);

// Whether `offered` is newer than `running`: blanks trimmed, leading "v"s
// dropped, the parts between dots read as unsigned numbers (anything else
// counts as 0), compared from the left; of two equal prefixes the longer wins.
bool is_newer_version(std::string_view offered, std::string_view running);

}  // namespace korvex::updater
