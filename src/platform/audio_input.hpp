#pragma once
// Audio input behind one interface: the system's capture library (PortAudio)
// or, for tests and diagnosis, a WAV file played as the default microphone
// (seam KORVEX_AUDIO_WAV). Callers see devices, their default configuration
// and streams that hand each captured block to a handler on the host's thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::platform::audio {

// The ten sample formats a device may report, named as in texts.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
std::string_view format_name(SampleFormat format);

struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// Below this rate (and with no channel) a configuration is refused: the
// resampler and the mixer have nothing sensible to do with it.
inline constexpr std::uint32_t kLowestSampleRate = 1000;

// One captured block: `samples` interleaved values in the stream's format.
using DataHandler = std::function<void(const void* data, std::size_t samples)>;
// A running stream's error (a lost device, a back-end fault).
using ErrorHandler = std::function<void(const std::string& text)>;

// Built idle; `play` starts capture. Destroying it stops capture and ends the
// host's capture thread: no handler runs after the destructor has returned.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::expected<void, std::string> play() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual std::expected<std::string, std::string> name() const = 0;
  // The device's default input configuration, refused when its rate is below
  // kLowestSampleRate or it has no channel.
  std::expected<InputConfig, std::string> default_input_config() const;
  // An idle stream with the given configuration; its data handler receives
  // blocks in `config.format`.
  virtual std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const InputConfig& config,
                                                                                 DataHandler on_data,
                                                                                 ErrorHandler on_error) const = 0;

 protected:
  virtual std::expected<InputConfig, std::string> read_default_input_config() const = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // Nothing when the system has no default input device.
  virtual std::shared_ptr<Device> default_input_device() = 0;
  // The devices that offer at least one input configuration, in the host's order.
  virtual std::expected<std::vector<std::shared_ptr<Device>>, std::string> input_devices() = 0;
};

// The process's host: a WAV source when KORVEX_AUDIO_WAV names a file (read
// once, logged at warn), PortAudio otherwise. Built on first use; PortAudio
// itself is opened only when a device is first asked for.
std::shared_ptr<Host> process_host();

// The host for a seam value, as `process_host` chooses it.
std::shared_ptr<Host> host_for(const std::optional<std::string>& wav_seam);

}  // namespace korvex::platform::audio
