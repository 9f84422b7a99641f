#pragma once
// The speech model: where it lives, whether it is there (judged by its exact
// size alone), and fetching it through the shared downloader.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "modules/spracherkennung/herunterladen.hpp"
#include "platform/test_seams.hpp"

namespace korvex {
class App;
}

namespace korvex::spracherkennung {

inline constexpr std::uint64_t kSprachmodellBytes = 190'085'487;
inline constexpr const char* kSprachmodellPfad = "/updates/sprachmodell-1.bin";

struct SprachmodellStand {
  bool vorhanden = false;
  std::uint64_t bytes = 0;
};
void to_json(nlohmann::ordered_json& out, const SprachmodellStand& stand);

// Where and what to fetch: the update server's origin and the file's size and digest.
struct SprachmodellQuelle {
  std::string origin;
  platform::ExpectedFile datei;
  DownloadLimits limits;

  // The build's values (the update server's seam, KORVEX_TEST_SPRACHMODELL).
  static SprachmodellQuelle standard();
};

// The data folder/modelle/sprachmodell-1.bin; nothing is created.
std::expected<std::filesystem::path, std::string> speech_model_path(const App& app);

std::expected<SprachmodellStand, std::string> sprachmodell_stand(const App& app, std::uint64_t bytes);

// Null when the model is in place (already, or after the download). A second
// call while one runs: "laeuft_schon".
std::expected<void, std::string> sprachmodell_laden(App& app, const SprachmodellQuelle& quelle);

}  // namespace korvex::spracherkennung
