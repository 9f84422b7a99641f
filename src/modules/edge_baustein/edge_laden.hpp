#pragma once
// Installing the fixed web runtime: the cabinet fetched through the shared
// downloader, unpacked into the runtime folder, the executable's digest
// stored, then the marker written. Used from the next start on.
#include <expected>
#include <string>

#include "modules/spracherkennung/herunterladen.hpp"
#include "platform/test_seams.hpp"

namespace korvex {
class App;
}

namespace korvex::edge_baustein {

inline constexpr const char* kCabPfad = "/updates/edge-152.cab";
inline constexpr const char* kCabDatei = "edge-152.cab";

// Where and what to fetch: the update server's origin and the cabinet's size and digest.
struct EdgeQuelle {
  std::string origin;
  platform::ExpectedFile datei;
  spracherkennung::DownloadLimits limits;

  // The build's values (the update server's seam, KORVEX_TEST_EDGE_CAB).
  static EdgeQuelle standard();
};

// Null when the runtime is in place (already, or after the installation).
// "kein_datenordner", "laeuft_schon", the downloader's texts, "auspacken",
// "auspacken: …", "Prüfwert", the credential store's text or a file error.
std::expected<void, std::string> edge_laden(App& app, const EdgeQuelle& quelle);

}  // namespace korvex::edge_baustein
