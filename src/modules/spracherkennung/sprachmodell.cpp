/*
 * Reports whether the speech model file is in place and downloads it when it is not. Both
 * operations derive the path from the app's data folder and share one size check. The source of
 * the download comes in as a SprachmodellQuelle, and a process-wide flag keeps downloads from
 * overlapping.
 */
#include "modules/spracherkennung/sprachmodell.hpp"

#include <atomic>

#include "app/app.hpp"
#include "platform/service_urls.hpp"

#ifndef KORVEX_SPRACHMODELL_SHA256
#define KORVEX_SPRACHMODELL_SHA256 "@KORVEX_SPRACHMODELL_SHA256@"
#endif

namespace korvex::spracherkennung {

namespace {

std::atomic<bool> download_runs{false};

// Present only with exactly the expected length; links are followed.
bool present(const std::filesystem::path& path, std::uint64_t bytes) {
  // With the error_code overload a missing file yields false instead of an exception.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size == bytes;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const SprachmodellStand& stand) {
  out = nlohmann::ordered_json::object();
  out["vorhanden"] = stand.vorhanden;
  out["bytes"] = stand.bytes;
}

SprachmodellQuelle SprachmodellQuelle::standard() {
  // Initialised once, so the test seam is read at the first call only.
  static const platform::ExpectedFile datei = [] {
    if (auto seam = platform::expected_file_seam("KORVEX_TEST_SPRACHMODELL")) return *seam;
    return platform::ExpectedFile{kSprachmodellBytes, KORVEX_SPRACHMODELL_SHA256};
  }();
  return SprachmodellQuelle{platform::service_urls().url(platform::Service::updates), datei, {}};
}

std::expected<std::filesystem::path, std::string> speech_model_path(const App& app) {
  auto dir = app.data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "modelle" / "sprachmodell-1.bin";
}

// The bytes reported are the expected size passed in, not the size found on disk.
std::expected<SprachmodellStand, std::string> sprachmodell_stand(const App& app, std::uint64_t bytes) {
  auto path = speech_model_path(app);
  if (!path) return std::unexpected(path.error());
  return SprachmodellStand{present(*path, bytes), bytes};
}

std::expected<void, std::string> sprachmodell_laden(App& app, const SprachmodellQuelle& quelle) {
  auto path = speech_model_path(app);
  if (!path) return std::unexpected(path.error());
  if (present(*path, quelle.datei.bytes)) return {};
  if (download_runs.exchange(true)) return std::unexpected(std::string("laeuft_schon"));
  // Created only after the flag was won, so a rejected call cannot clear it; the destructor clears
  // it on every exit, exceptions included.
  struct Clear {
    ~Clear() { download_runs.store(false); }
  } clear;
  return download_with_progress(app,
                                LadeAuftrag{*path, quelle.origin + kSprachmodellPfad, quelle.datei.sha256,
                                            "sprachmodell-fortschritt", quelle.datei.bytes},
                                quelle.limits);
}

}  // namespace korvex::spracherkennung
