#pragma once
// The microphone test: records from the default input device for a few
// seconds and rates the level of all channels' samples.
#include <chrono>
#include <cstdint>
#include <optional>

#include "modules/microphone/mic_results.hpp"
#include "modules/microphone/microphone_environment.hpp"

namespace korvex::microphone {

// 3 s when absent, 1 s for 0, at most 10 s.
std::chrono::seconds recording_time(std::optional<std::uint64_t> seconds);

// "ok" needs peak ≥ 0.05 (as a 32-bit float) and rms ≥ 0.004 (before rms is
// rounded to the reported 32-bit float).
bool signal_is_usable(float peak, double rms);

// Never an error: every failure is one of the answer's rows.
MicTestResult test_microphone(const MicrophoneEnvironment& environment, std::optional<std::uint64_t> seconds);

}  // namespace korvex::microphone
