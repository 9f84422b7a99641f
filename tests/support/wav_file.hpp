#pragma once
// WAV files for the audio tests, written the way recorders write them:
// RIFF header, "fmt " chunk (PCM or IEEE float), "data" chunk.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/audio_input.hpp"

namespace korvex::test {

// Samples in [-1, 1] written as `format` (U8, I16, I32, F32 or F64);
// `rate` may be anything, 0 included.
void write_wav(const std::filesystem::path& file, platform::audio::SampleFormat format, std::uint16_t channels,
               std::uint32_t rate, const std::vector<double>& samples);

// A constant signal of `seconds` length, all channels alike.
std::vector<double> constant_samples(double value, std::uint16_t channels, std::uint32_t rate, double seconds);

}  // namespace korvex::test
