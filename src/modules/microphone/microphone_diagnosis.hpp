#pragma once
// The microphone diagnosis: is there a device, does the system allow access,
// can it be opened, and does it deliver any block within 1.2 s.
#include <optional>
#include <string>

#include "modules/microphone/mic_results.hpp"
#include "modules/microphone/microphone_environment.hpp"

namespace korvex::microphone {

// "{} Hz · {} ch · {}" of a configuration.
std::string config_text(const platform::audio::InputConfig& config);

// Never an error: every failure is one of the answer's rows. `fragen` is
// accepted and changes nothing.
MicDiagnosis diagnose_microphone(const MicrophoneEnvironment& environment, std::optional<bool> fragen);

}  // namespace korvex::microphone
