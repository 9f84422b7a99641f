#pragma once
// Capture from an input device as 32-bit float blocks: the supported sample
// formats are converted, every other one is refused before the device is
// touched; a running stream's errors are only logged.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/audio_input.hpp"

namespace korvex::microphone {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::microphone";

// One block of interleaved float samples, valid during the call.
using FloatBlockHandler = std::function<void(std::span<const float> block)>;

float i16_to_float(std::int16_t x);
float i32_to_float(std::int32_t x);
float u16_to_float(std::uint16_t x);

// "Nicht unterstütztes Abtastformat: {}" with the format's name.
std::string unsupported_format_text(platform::audio::SampleFormat format);

// An idle stream on `device` with `config`'s channel count and rate that hands
// each block, converted from `format` to float, to `handler`; its error
// handler is `log_stream_error`. I16, I32, U16 and F32 only.
std::expected<std::unique_ptr<platform::audio::Stream>, std::string> build_capture_stream(
    const platform::audio::Device& device, const platform::audio::InputConfig& config,
    platform::audio::SampleFormat format, FloatBlockHandler handler);

// A running stream's error: one warning "Mikrofon-Strom: {}".
void log_stream_error(const std::string& text);

}  // namespace korvex::microphone
