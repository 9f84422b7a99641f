/*
 * Installs the web runtime in one pass: download the cabinet, expand it, check that the executable
 * is there, store its digest, write the marker. edge_laden returns early when edge_runtime_ready
 * already holds, and a process-wide flag lets one installation run at a time. The marker comes
 * last, so on a first installation a failure at an earlier step leaves the runtime not ready and
 * the next call tries again. The stored digest is what pin_decision compares with at start.
 */
#include "modules/edge_baustein/edge_laden.hpp"

#include <atomic>

#include "app/app.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/edge_baustein/cab_auspacken.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"
#include "platform/atomic_file.hpp"
#include "platform/service_urls.hpp"

#ifndef KORVEX_EDGE_CAB_SHA256
#define KORVEX_EDGE_CAB_SHA256 "@KORVEX_EDGE_CAB_SHA256@"
#endif

namespace korvex::edge_baustein {

namespace {

// Separate from the speech model's flag: both downloads may run at once.
std::atomic<bool> installation_runs{false};

// Deletion errors are dropped so that the caller's own error is the one reported; a missing folder
// is no error either.
void remove_subfolder(const std::filesystem::path& runtime_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(runtime_dir / kUnterordner, ignored);
}

}  // namespace

EdgeQuelle EdgeQuelle::standard() {
  // Evaluated once, on the first call: a later change of the test variable has no effect.
  static const platform::ExpectedFile datei = [] {
    if (auto seam = platform::expected_file_seam("KORVEX_TEST_EDGE_CAB")) return *seam;
    return platform::ExpectedFile{kCabBytes, KORVEX_EDGE_CAB_SHA256};
  }();
  return EdgeQuelle{platform::service_urls().url(platform::Service::updates), datei, {}};
}

std::expected<void, std::string> edge_laden(App& app, const EdgeQuelle& quelle) {
  const auto dir = edge_runtime_dir(app.data_dir());
  if (!dir) return std::unexpected(std::string("kein_datenordner"));
  if (edge_runtime_ready(*dir)) return {};
  // exchange sets the flag and yields its old value in one step, so of two simultaneous calls just
  // one goes on.
  if (installation_runs.exchange(true)) return std::unexpected(std::string("laeuft_schon"));
  // Resets the flag on every return below. It is declared after the check so that a refused call
  // cannot clear the running one's flag.
  struct Clear {
    ~Clear() { installation_runs.store(false); }
  } clear;

  const auto cab = *dir / kCabDatei;
  if (auto loaded = spracherkennung::download_with_progress(
          app, {cab, quelle.origin + kCabPfad, quelle.datei.sha256, "edge-fortschritt", quelle.datei.bytes},
          quelle.limits);
      !loaded)
    return std::unexpected(loaded.error());

  // This task already runs on the pool that may block.
  const auto code = expand_cab(cab, *dir);
  if (!code) return std::unexpected("auspacken: " + code.error());
  {
    std::error_code ignored;
    std::filesystem::remove(cab, ignored);
  }
  // Exit code 0 alone is not enough: the executable must also lie at the expected path, else the
  // unpacked folder is dropped.
  if (*code != 0 || !edge_executable_present(*dir)) {
    remove_subfolder(*dir);
    return std::unexpected(std::string("auspacken"));
  }

  const auto digest = file_sha256_hex(*dir);
  if (!digest) return std::unexpected(std::string("Prüfwert"));
  // The digest before the marker: a ready runtime always has its digest for the pin.
  if (auto stored = credential_store::write_credential(kDigestKey, *digest); !stored)
    return std::unexpected(stored.error());
  if (auto marked = platform::write_file_atomically_plain(*dir / kMarker, kUnterordner, 0644); !marked)
    return std::unexpected(marked.error());
  return {};
}

}  // namespace korvex::edge_baustein
