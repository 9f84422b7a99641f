/*
 * Opens an input stream that delivers float samples whatever supported format the device uses. The
 * format selects a data callback that takes over the caller's handler, and the callback goes to
 * the device with the stream configuration. Integer samples pass through a new buffer per block,
 * while float samples are passed on as a view without a copy.
 */
#include "modules/microphone/capture.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/logging.hpp"

namespace korvex::microphone {

using platform::audio::SampleFormat;

// Scales by 1/32768: -32768 gives -1.0, 16384 gives 0.5, and 32767 stays just below 1.0.
float i16_to_float(std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; }
// A float holds 24 significant bits, so large values are rounded first: 2147483647 becomes 2^31
// and gives exactly 1.0.
float i32_to_float(std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
// Silence sits at 32768, so 0 gives -1.0 and 49152 gives 0.5. The subtraction needs the signed
// type to go below zero.
float u16_to_float(std::uint16_t x) { return static_cast<float>(static_cast<std::int32_t>(x) - 32768) * 0x1p-15f; }

std::string unsupported_format_text(SampleFormat format) {
  return fmt::format("Nicht unterstütztes Abtastformat: {}", platform::audio::format_name(format));
}

namespace {

// The data handler for samples of type T: every block becomes a new float buffer.
template <class T, float (*Convert)(T)>
platform::audio::DataHandler converting(FloatBlockHandler handler) {
  return [handler = std::move(handler)](const void* data, std::size_t samples) {
    const T* in = static_cast<const T*>(data);
    std::vector<float> block(samples);
    for (std::size_t i = 0; i < samples; ++i) block[i] = Convert(in[i]);
    handler(block);
  };
}

}  // namespace

std::expected<std::unique_ptr<platform::audio::Stream>, std::string> build_capture_stream(
    const platform::audio::Device& device, const platform::audio::InputConfig& config, SampleFormat format,
    FloatBlockHandler handler) {
  platform::audio::DataHandler on_data;
  switch (format) {
    case SampleFormat::I16: on_data = converting<std::int16_t, i16_to_float>(std::move(handler)); break;
    case SampleFormat::I32: on_data = converting<std::int32_t, i32_to_float>(std::move(handler)); break;
    case SampleFormat::U16: on_data = converting<std::uint16_t, u16_to_float>(std::move(handler)); break;
    case SampleFormat::F32:
      // Float blocks are handed on as delivered.
      on_data = [handler = std::move(handler)](const void* data, std::size_t samples) {
        handler(std::span<const float>(static_cast<const float*>(data), samples));
      };
      break;
    default: return std::unexpected(unsupported_format_text(format));
  }
  // Takes `format`, not `config.format`: the callback casts the raw data to the type chosen above,
  // so the stream must deliver just that.
  platform::audio::InputConfig stream_config{config.channels, config.sample_rate, format};
  return device.build_input_stream(stream_config, std::move(on_data), log_stream_error);
}

void log_stream_error(const std::string& text) { log::get(kLogTarget)->warn("Mikrofon-Strom: {}", text); }

}  // namespace korvex::microphone
