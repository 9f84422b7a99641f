/*
 * Chooses between two audio back ends and applies the checks they share. process_host reads the
 * environment variable and passes its value to host_for, which builds a WAV or a PortAudio host.
 * Devices answer default_input_config through their own read_default_input_config, whose result is
 * then checked here, so a back end need not repeat the limits.
 */
#include "platform/audio_input.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "app/logging.hpp"
#include "platform/pacing_clock.hpp"
#include "platform/portaudio_host.hpp"
#include "platform/wav_host.hpp"

namespace korvex::platform::audio {

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "?";
}

std::expected<InputConfig, std::string> Device::default_input_config() const {
  auto config = read_default_input_config();
  // The back end's own error text passes through unchanged.
  if (!config) return config;
  // A rate of 0 would make the resampler's output endless; no channel leaves nothing to mix.
  if (config->sample_rate < kLowestSampleRate)
    return std::unexpected(fmt::format("Nicht unterstützte Abtastrate: {} Hz", config->sample_rate));
  if (config->channels == 0) return std::unexpected(std::string("Nicht unterstützte Kanalzahl: 0"));
  return config;
}

std::shared_ptr<Host> host_for(const std::optional<std::string>& wav_seam) {
  // An empty value counts as unset, so clearing the variable restores the microphone.
  if (wav_seam && !wav_seam->empty()) {
    log::get(log::kLib)->warn("KORVEX_AUDIO_WAV gesetzt: die Datei „{}“ dient als Mikrofon (nur für Tests)", *wav_seam);
    return std::make_shared<WavHost>(*wav_seam, steady_pacing_clock());
  }
  return std::make_shared<PortAudioHost>();
}

std::shared_ptr<Host> process_host() {
  // Initialised once, even with concurrent first calls; later changes to the variable have no
  // effect.
  static const std::shared_ptr<Host> host = [] {
    const char* seam = std::getenv("KORVEX_AUDIO_WAV");
    return host_for(seam ? std::optional<std::string>(seam) : std::nullopt);
  }();
  return host;
}

}  // namespace korvex::platform::audio
