#pragma once
// A WAV file as the only input device, for tests and diagnosis: every stream
// plays the file from its start in 10 ms blocks, paced by a clock, on a
// thread of its own, and is silent (no blocks) after the end until dropped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_input.hpp"
#include "platform/pacing_clock.hpp"

namespace korvex::platform::audio {

// A WAV file's format and sample bytes. Formats: PCM U8, I16, I32; float F32, F64.
struct WavSound {
  InputConfig config;
  std::vector<std::byte> samples;  // interleaved, little-endian, whole frames only
};

// The sound of a WAV file's bytes, or why it cannot be read.
std::expected<WavSound, std::string> read_wav(const std::vector<std::byte>& file);

class WavHost final : public Host {
 public:
  WavHost(std::filesystem::path file, std::shared_ptr<PacingClock> clock);

  // Nothing (and an empty list) when the file is missing or unreadable.
  std::shared_ptr<Device> default_input_device() override;
  std::expected<std::vector<std::shared_ptr<Device>>, std::string> input_devices() override;

 private:
  std::filesystem::path file_;
  std::shared_ptr<PacingClock> clock_;
};

}  // namespace korvex::platform::audio
