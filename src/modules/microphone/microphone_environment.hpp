#pragma once
// What the microphone commands work with: the audio host, the consent source
// and the clock they record by. The process's environment is the platform's
// host (or the WAV seam), granted consent and real time; tests put their own
// in place for a while.
#include <memory>

#include "platform/audio_input.hpp"
#include "platform/microphone_consent.hpp"
#include "platform/pacing_clock.hpp"

namespace korvex::microphone {

struct MicrophoneEnvironment {
  std::shared_ptr<platform::audio::Host> host;
  std::shared_ptr<platform::ConsentSource> consent;
  std::shared_ptr<platform::PacingClock> clock;
};

// The environment the commands use now (built on first use).
MicrophoneEnvironment microphone_environment();

// Puts `replacement` in place and answers the one it replaces.
MicrophoneEnvironment replace_microphone_environment(MicrophoneEnvironment replacement);

}  // namespace korvex::microphone
