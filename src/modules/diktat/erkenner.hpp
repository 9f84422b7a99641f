#pragma once
// What a dictation session recognises with: a model loaded once per process
// and shared read-only, and a decoder (the model's decoding state) of the
// session's own. The whisper.cpp wrapper fills both roles in the program;
// tests hand in scripted ones.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/poison_mutex.hpp"
#include "modules/spracherkennung/whisper_modell.hpp"

namespace korvex::diktat {

using spracherkennung::Segment;
using spracherkennung::TranscriptionParams;

class Decoder {
 public:
  virtual ~Decoder() = default;
  // A full recognition of 16 kHz mono samples; the library's text on failure.
  virtual std::expected<std::vector<Segment>, std::string> transcribe(std::span<const float> samples,
                                                                      const TranscriptionParams& params) = 0;
};

class Erkennungsmodell {
 public:
  virtual ~Erkennungsmodell() = default;
  virtual std::expected<std::unique_ptr<Decoder>, std::string> make_decoder() const = 0;
};

using ModellLader =
    std::function<std::expected<std::shared_ptr<const Erkennungsmodell>, std::string>(const std::filesystem::path&)>;

// The loader of the real recogniser (whisper.cpp, CPU only).
ModellLader whisper_lader();

// One slot for the loaded model: filled by the first session that needs it,
// under its lock (a second session waits for that load instead of loading
// again), never emptied; a failed load leaves it empty for the next try.
class ModellHalter {
 public:
  explicit ModellHalter(ModellLader lader) : lader_(std::move(lader)) {}
  // The shared model; "poisoned lock: …" or "modell: " and the library's text.
  std::expected<std::shared_ptr<const Erkennungsmodell>, std::string> geladen(const std::filesystem::path& datei);

 private:
  ModellLader lader_;
  PoisonMutex<std::shared_ptr<const Erkennungsmodell>> modell_{nullptr};
};

}  // namespace korvex::diktat
