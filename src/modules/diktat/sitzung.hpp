#pragma once
// One dictation session: the model made ready, the default microphone opened
// as mono blocks, an energy-based voice-activity detector cutting the sound
// into utterances, each with enough speech recognised, until a stop, a
// silence, the first text in single mode, or an error.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "modules/diktat/erkenner.hpp"
#include "modules/spracherkennung/mono_block.hpp"
#include "platform/audio_input.hpp"
#include "platform/pacing_clock.hpp"

namespace korvex {
class App;
}

namespace korvex::diktat {

// Where a session's mono blocks come from: a block, nothing within the wait,
// or the end of capture.
class BlockQuelle {
 public:
  virtual ~BlockQuelle() = default;
  virtual spracherkennung::BlockReceiver::Timed naechster(std::chrono::milliseconds warten) = 0;
};

// What a session works with besides its arguments.
struct SitzungsMittel {
  std::shared_ptr<platform::audio::Host> host;
  std::shared_ptr<platform::PacingClock> uhr;  // monotonic time of the detector and recognitions
  std::shared_ptr<ModellHalter> modelle;
  unsigned prozessoren = 0;  // logical processors, 0 when unknown
};

// Lengths in samples at `rate` Hz: 30 ms (at least one sample) and 300 ms.
std::size_t chunk_laenge(float rate);
std::size_t pre_roll_laenge(float rate);

// The end reason ("gestoppt", "stille", "einzeln") or the error text.
std::expected<std::string, std::string> run_dictation_session(App& app, const SitzungsMittel& mittel,
                                                              const std::filesystem::path& modell,
                                                              const std::string& sprache, bool einzeln,
                                                              std::uint64_t sitzung, const std::atomic<bool>& stop);

// The detector's main loop over an open capture (after "hoert" was emitted).
std::expected<std::string, std::string> hoere_zu(App& app, const SitzungsMittel& mittel, Decoder& decoder,
                                                 BlockQuelle& quelle, std::uint32_t rate_hz,
                                                 const std::string& sprache, bool einzeln, std::uint64_t sitzung,
                                                 const std::atomic<bool>& stop);

}  // namespace korvex::diktat
