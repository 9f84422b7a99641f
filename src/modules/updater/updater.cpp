/*
 * Takes an update from the question to the running installer. build admits only acceptable
 * endpoints, check asks them in order and returns an Update when the manifest is newer, download
 * fetches that package and verifies its signature, and install writes it to a new folder and
 * starts it. install does not verify again, so it has to be given the bytes that download returned
 * for the same Update. The object itself holds just the configuration and the running version.
 */
#include "modules/updater/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/logging.hpp"
#include "app/version.hpp"
#include "modules/updater/package_signature.hpp"
#include "modules/updater/release_manifest.hpp"
#include "platform/atomic_file.hpp"
#include "platform/http_client.hpp"
#include "platform/url_parts.hpp"

namespace korvex::updater {

namespace {

// The package lives in memory until it is written; larger replies are refused.
constexpr std::size_t kPackageCap = std::size_t{1} << 30;

// Looks at the host's text alone and resolves no name; the IPv6 form is matched with its brackets.
// A URL without a host does not count as loopback.
bool loopback(const platform::UrlParts& url) {
  if (!url.host) return false;
  const std::string& host = *url.host;
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// Two keys a and b become ["a", "b"], an empty list becomes [].
std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

// The cap depends on the use: check allows a manifest of 16 MiB, download a package of 1 GiB.
std::expected<platform::HttpClient, std::string> client(std::size_t body_cap) {
  platform::HttpClientOptions options;
  options.limit = std::chrono::milliseconds(0);  // no limit of our own, as configured
  options.body_cap = body_cap;
  return platform::HttpClient::create(std::move(options));
}

}  // namespace

std::string user_agent() { return "korvex-core-updater/" + std::string(kAppVersion); }

std::filesystem::path InstallSteps::default_temp_root() {
  // The overload with an error code does not throw when the temporary folder is missing or
  // unusable; /tmp then takes its place.
  std::error_code ec;
  auto root = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : root;
}

void InstallSteps::end_process_now() {
  log::get(log::kLib)->info("Aktualisierung gestartet — Korvex·Core beendet sich");
  // _Exit runs no destructors and no exit handlers and flushes no streams, so log lines and output
  // still in buffers would be lost without these calls.
  spdlog::default_logger()->flush();
  log::get(log::kLib)->flush();
  std::cout.flush();
  std::_Exit(0);
}

// One refused endpoint refuses the whole configuration, even when the others are fine. Plain http
// passes for loopback hosts only, which allows a server on the same machine.
std::expected<Updater, std::string> Updater::build(UpdaterConfig config, SemVer current_version) {
  if (config.endpoints.empty()) return std::unexpected("Updater does not have any endpoints set.");
  for (const auto& endpoint : config.endpoints) {
    auto url = platform::parse_url(endpoint);
    if (!url) return std::unexpected("relative URL without a base");
    if (url->scheme == "https") continue;
    if (url->scheme == "http" && loopback(*url)) continue;
    return std::unexpected("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return Updater(std::move(config), std::move(current_version));
}

// The first endpoint with a readable manifest decides, and later ones are not asked even if they
// offer a higher version. An error means that no answer was reached, an empty optional that there
// is nothing newer.
std::expected<std::optional<Update>, CheckFailure> Updater::check() const {
  auto http = client(16 * 1024 * 1024);
  if (!http) return std::unexpected(CheckFailure{CheckFailure::Kind::other, http.error()});
  auto logger = log::get(log::kLib);

  std::optional<ReleaseManifest> release;
  std::optional<std::string> last_error;
  for (const auto& endpoint : config_.endpoints) {
    platform::HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
    auto reply = http->send(request);
    if (!reply) {
      logger->warn("Update-Prüfung fehlgeschlagen: {}", reply.error().message);
      last_error = reply.error().message;
      continue;
    }
    // A refused status is logged but leaves last_error alone. One endpoint that answers 404
    // therefore ends as release_not_found, while an unreachable first endpoint followed by a 404
    // still ends as Kind::other with the first one's message.
    if (reply->status < 200 || reply->status > 299) {
      logger->warn("Update-Server antwortet {} statt eines Release-Manifests", platform::status_line(reply->status));
      continue;
    }
    // 204 is the server's word for no update and ends the check without asking further endpoints.
    // It has no body, so it must be handled before the manifest is read.
    if (reply->status == 204) return std::optional<Update>();
    auto manifest = read_release_manifest(reply->body);
    if (!manifest) {
      logger->warn("Release-Manifest unlesbar: {}", manifest.error());
      last_error = manifest.error();
      continue;
    }
    // Forgets the failures of earlier endpoints; otherwise the test after the loop would turn this
    // success into an error.
    last_error.reset();
    release = std::move(*manifest);
    break;
  }
  if (last_error) return std::unexpected(CheckFailure{CheckFailure::Kind::other, *last_error});
  if (!release)
    return std::unexpected(
        CheckFailure{CheckFailure::Kind::release_not_found, "Could not fetch a valid release JSON from the remote"});

  // An equal or older version is not newer, and build data makes no difference: 1.4.0+2 is not
  // offered to 1.4.0.
  const bool newer = release->version > current_;
  // The platform's entry is looked up whether or not the version is newer.
  const PackageEntry* package = nullptr;
  // The two branches fail with different kinds: a missing configured target is Kind::other, while
  // missing fallbacks are targets_not_found, which callers may treat as no update.
  if (config_.target) {
    package = release->package_for(*config_.target);
    if (!package)
      return std::unexpected(CheckFailure{
          CheckFailure::Kind::other,
          "the platform `" + *config_.target + "` was not found in the response `platforms` object"});
  } else {
    const std::vector<std::string> fallbacks = {std::string(kPlatformKey)};
    for (const auto& key : fallbacks)
      if ((package = release->package_for(key))) break;
    if (!package)
      return std::unexpected(CheckFailure{CheckFailure::Kind::targets_not_found,
                                          "None of the fallback platforms `" + quoted_list(fallbacks) +
                                              "` were found in the response `platforms` object"});
  }
  if (!newer) return std::optional<Update>();
  // package points into release, which ends with this function, so the texts are copied into the
  // Update. The version is written anew from its parts and thus has no leading "v".
  return std::optional<Update>(Update{release->version.text(), release->notes, package->url, package->signature});
}

// Returns the bytes only after their signature has matched; each failure before that gives a text
// and drops what was collected.
std::expected<std::string, std::string> Updater::download(const Update& update) const {
  auto http = client(kPackageCap);
  if (!http) return std::unexpected(http.error());
  platform::HttpRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  // The package is collected whole in memory, its announced size reserved at
  // once so a large one is not copied over and over while it grows.
  std::string package;
  // 0 stands for no head received, which tells a failed connection from a refused status further
  // down.
  long status = 0;
  platform::BodySink sink;
  sink.on_head = [&](long code, std::optional<std::uint64_t> length) {
    status = code;
    if (code < 200 || code > 299) return false;
    // The announced length is only a hint. One above the cap reserves nothing here, and the limit
    // itself is kept by on_piece, which counts the bytes that really arrive.
    if (length && *length <= kPackageCap) package.reserve(static_cast<std::size_t>(*length));
    return true;
  };
  sink.on_piece = [&](std::string_view piece) {
    // Tested before the append, so the package never grows past the cap; one of exactly 1073741824
    // bytes still passes.
    if (package.size() + piece.size() > kPackageCap) return false;
    package.append(piece);
    return true;
  };
  auto reply = http->send(request, sink);
  if (!reply && status == 0) return std::unexpected(reply.error().message);
  // The status comes before the error of reply because on_head itself stops the transfer on a
  // status such as 404, and the status is the more useful text.
  if (status < 200 || status > 299)
    return std::unexpected("`Download request failed with status: " + platform::status_line(status) + "`");
  // With a 2xx status on_head has agreed, so a stopped sink means that on_piece met the cap.
  if (!reply)
    return std::unexpected(reply.error().sink_stopped ? "the update package is larger than " +
                                                            std::to_string(kPackageCap) + " bytes"
                                                      : reply.error().message);
  // The signature comes from the manifest but the key from the configuration, so a reply cannot
  // bring its own key.
  if (auto verified = verify_package(package, update.signature, config_.pubkey); !verified)
    return std::unexpected(verified.error());
  return package;
}

std::expected<void, std::string> Updater::install(const Update& update, std::string_view package,
                                                  const InstallSteps& steps) const {
  // mkdtemp replaces the six X in place, so they must stay at the end and the string must be
  // writable. After the call it holds the real name of the folder.
  std::string pattern = (steps.temp_root / "korvex-core-update-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string("temporary folder: ") + std::strerror(errno));
  const std::filesystem::path folder = pattern;
  // A version that came from check holds only digits, letters, dots, dashes and a plus, so it adds
  // no path separator to the file name.
  const std::filesystem::path installer = folder / ("korvex-core-" + update.version + "-installer");
  // The mode includes the execute bit, without which the file could not be started below.
  if (auto written = platform::write_file_atomically_plain(installer, package, 0700); !written)
    return std::unexpected(written.error());
  platform::ProcessRequest request;
  request.argv = {installer.string()};
  request.working_dir = folder;
  // If the start fails, this returns before end_process, and the running program carries on.
  if (auto started = steps.start(request); !started) return std::unexpected(started.error());
  log::get(log::kLib)->info("Installationsprogramm für {} gestartet", update.version);
  // Must come after the start, since a step like end_process_now does not come back.
  steps.end_process();
  return {};
}

}  // namespace korvex::updater
