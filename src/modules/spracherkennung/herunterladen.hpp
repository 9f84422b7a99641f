#pragma once
// The one downloader for the large files fetched on demand (speech model,
// web runtime): streams into a part file beside the target, hashes in the
// same pass, tells the page how far it got, and moves the file onto its
// target only when size and digest both match.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex {
class App;
}

namespace korvex::spracherkennung {

struct LadeAuftrag {
  std::filesystem::path ziel;
  std::string adresse;
  std::string sha256;  // 64 lower-case hex digits; compared byte for byte
  std::string ereignis;
  std::uint64_t bytes = 0;
};

struct Fortschritt {
  std::uint64_t geladen = 0;
  std::uint64_t gesamt = 0;
};
void to_json(nlohmann::ordered_json& out, const Fortschritt& fortschritt);

// Sends one progress event; its failure is the sender's business.
using ProgressSender = std::function<void(std::string_view ereignis, const Fortschritt& fortschritt)>;

struct DownloadLimits {
  std::chrono::milliseconds connect{20'000};
  // A server that stops sending would otherwise hold the call (and the
  // caller's busy flag) for good.
  std::chrono::seconds stall{30};
  std::chrono::milliseconds event_interval{200};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The target's name with its extension replaced by `teil` (appended when it
// has none), in the target's folder.
std::filesystem::path part_file_path(const std::filesystem::path& ziel);

// Blocking: run it on a pool that may block. Fails with "netz: …",
// "pruefsumme" or the system's text of a file error; after a failure no part
// file is left and the target is untouched.
std::expected<void, std::string> download_with_progress(const LadeAuftrag& auftrag, const ProgressSender& send,
                                                        const DownloadLimits& limits = {});
// The same, events going to the page through the application handle.
std::expected<void, std::string> download_with_progress(App& app, const LadeAuftrag& auftrag,
                                                        const DownloadLimits& limits = {});

}  // namespace korvex::spracherkennung
