#pragma once
// One utterance through the recogniser: prompted with the vocabulary and the
// session's recent text, sized to the utterance, cleaned, appended to the
// session text and sent to the page.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/diktat/erkenner.hpp"
#include "platform/pacing_clock.hpp"

namespace korvex {
class App;
}

namespace korvex::diktat {

// What the session lends each recognition.
struct Erkennung {
  App& app;
  std::uint64_t sitzung = 0;
  Decoder& decoder;
  std::uint32_t rate_hz = 0;  // the capture's rate
  std::string sprache;        // one of the accepted codes
  std::string& sitzungstext;  // every text of the session, joined by blanks
  platform::PacingClock& uhr;
  unsigned prozessoren = 0;  // logical processors, 0 when unknown
  std::vector<float> ton{};  // the last utterance at 16 kHz, its room kept for the next
};

// The recognition library's parameters for `padded` samples at 16 kHz.
TranscriptionParams erkennungs_parameter(const Erkennung& e, std::size_t padded);

// The text (already appended and emitted), nothing, or "erkennung: " and the
// library's text.
std::expected<std::optional<std::string>, std::string> transcribe_utterance(Erkennung& e,
                                                                            std::span<const float> samples);

}  // namespace korvex::diktat
