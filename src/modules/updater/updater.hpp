#pragma once
// Our own updater: it asks the update server's release manifest whether a
// newer version is offered for this platform, downloads that package into
// memory, checks its signature and hands it to the installer. Failures carry
// the updater's own English texts, which reach the page unchanged.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/updater/semver.hpp"
#include "platform/process.hpp"

namespace korvex::updater {

// This machine's key in a manifest's `platforms`.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the PEM public key
  // The platform key looked up; none: the fallback keys are tried in turn.
  std::optional<std::string> target;
};

struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
};

struct CheckFailure {
  enum class Kind {
    release_not_found,  // no endpoint answered a manifest
    targets_not_found,  // none of the fallback platform keys is in the manifest
    other,              // transport, reading, a missing explicit platform …
  };
  Kind kind = Kind::other;
  std::string text;
};

// What the install step does besides writing the package; tests replace the
// start and the end of the process.
struct InstallSteps {
  std::filesystem::path temp_root = default_temp_root();
  std::function<std::expected<void, std::string>(const platform::ProcessRequest&)> start = platform::spawn_detached;
  // Ends the process with code 0 at once; the exit handler does not run.
  std::function<void()> end_process = end_process_now;

  static std::filesystem::path default_temp_root();
  static void end_process_now();
};

class Updater {
 public:
  // "Updater does not have any endpoints set." without an endpoint; an
  // endpoint must use https (plain http is allowed only to this machine's
  // loopback address, where the test fakes listen).
  static std::expected<Updater, std::string> build(UpdaterConfig config, SemVer current_version);

  // One GET of the endpoint: nothing when no newer version is offered.
  std::expected<std::optional<Update>, CheckFailure> check() const;
  // The package's bytes once downloaded whole and verified against `pubkey`.
  std::expected<std::string, std::string> download(const Update& update) const;
  // Writes the package as an executable into a new private folder, starts it
  // without a shell and ends the process (returns only where `end_process` does).
  std::expected<void, std::string> install(const Update& update, std::string_view package,
                                           const InstallSteps& steps) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, SemVer current) : config_(std::move(config)), current_(std::move(current)) {}
  UpdaterConfig config_;
  SemVer current_;
};

// "korvex-core-updater/<version>", sent with every request of the updater.
std::string user_agent();

}  // namespace korvex::updater
