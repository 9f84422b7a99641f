/*
 * Captures audio from the input devices of PortAudio's default host API. The host opens one
 * library session on first use and hands it by shared pointer to its devices, which hand it on to
 * their streams, so the library is terminated only when the last holder is gone. A stream is
 * opened by its device, delivers nothing until play, and then passes samples to the caller's
 * handler from PortAudio's callback until it is destroyed.
 */
#include "platform/portaudio_host.hpp"

#include <fmt/format.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdint>

namespace korvex::platform::audio {

// PortAudio between Pa_Initialize and Pa_Terminate; devices and streams hold it.
class PortAudioSession {
 public:
  // The object is made only after Pa_Initialize succeeded, so a failed start is never paired with
  // the Pa_Terminate in the destructor.
  static std::expected<std::shared_ptr<PortAudioSession>, std::string> open() {
    if (PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(std::string(Pa_GetErrorText(error)));
    return std::shared_ptr<PortAudioSession>(new PortAudioSession);
  }
  ~PortAudioSession() { Pa_Terminate(); }

 private:
  PortAudioSession() = default;
};

namespace {

std::string pa_text(PaError error) { return Pa_GetErrorText(error); }

// Lives on the heap, owned by the stream, so that the address given to Pa_OpenStream stays the
// same while callbacks use it.
struct CallbackTarget {
  DataHandler on_data;
  int channels = 0;
};

int capture_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* user) {
  auto* target = static_cast<CallbackTarget*>(user);
  // The handler is told samples, not frames: 480 frames on 2 channels arrive as 960. A call
  // without input or frames is passed over.
  if (input && frames) target->on_data(input, frames * static_cast<std::size_t>(target->channels));
  return paContinue;
}

// The destructor stops and closes the stream before the members go. They are destroyed in reverse
// order, so the callback target outlives the callbacks and the session outlives both.
class PortAudioStream final : public Stream {
 public:
  PortAudioStream(std::shared_ptr<PortAudioSession> session, std::unique_ptr<CallbackTarget> target)
      : session_(std::move(session)), target_(std::move(target)) {}
  ~PortAudioStream() override {
    // Pa_StopStream returns after the last callback has finished.
    if (started_) Pa_StopStream(stream_);
    if (stream_) Pa_CloseStream(stream_);
  }
  PaStream** handle() { return &stream_; }
  CallbackTarget* target() { return target_.get(); }

  std::expected<void, std::string> play() override {
    if (PaError error = Pa_StartStream(stream_); error != paNoError) return std::unexpected(pa_text(error));
    // Set only after a successful start, so the destructor does not stop a stream that never ran.
    started_ = true;
    return {};
  }

 private:
  std::shared_ptr<PortAudioSession> session_;
  std::unique_ptr<CallbackTarget> target_;
  PaStream* stream_ = nullptr;
  bool started_ = false;
};

// Formats without a PortAudio counterpart here are refused with a text that names them, before a
// stream is opened.
std::expected<PaSampleFormat, std::string> pa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return paInt8;
    case SampleFormat::I16: return paInt16;
    case SampleFormat::I32: return paInt32;
    case SampleFormat::U8: return paUInt8;
    case SampleFormat::F32: return paFloat32;
    default: return std::unexpected(fmt::format("PortAudio liefert kein Abtastformat {}", format_name(format)));
  }
}

class PortAudioDevice final : public Device {
 public:
  PortAudioDevice(std::shared_ptr<PortAudioSession> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index) {}

  std::expected<std::string, std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info || !info->name) return std::unexpected(std::string("Gerät nicht mehr vorhanden"));
    // The info belongs to PortAudio, so the name is copied out.
    return std::string(info->name);
  }

  // Looks the device up afresh, then returns an opened stream that is not running yet; the caller
  // starts it with play.
  std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const InputConfig& config,
                                                                         DataHandler on_data,
                                                                         ErrorHandler) const override {
    auto format = pa_format(config.format);
    if (!format) return std::unexpected(format.error());
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return std::unexpected(std::string("Gerät nicht mehr vorhanden"));
    PaStreamParameters input{};
    input.device = index_;
    input.channelCount = config.channels;
    input.sampleFormat = *format;
    input.suggestedLatency = info->defaultLowInputLatency;
    auto stream = std::make_unique<PortAudioStream>(
        session_, std::make_unique<CallbackTarget>(CallbackTarget{std::move(on_data), config.channels}));
    // The null output parameters make this an input-only stream. With the buffer length
    // unspecified, the number of frames may differ from callback to callback.
    PaError error = Pa_OpenStream(stream->handle(), &input, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                  paNoFlag, capture_callback, stream->target());
    if (error != paNoError) return std::unexpected(pa_text(error));
    return stream;
  }

 protected:
  // PortAudio has no device format: it converts to what is asked, and float is asked.
  std::expected<InputConfig, std::string> read_default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return std::unexpected(std::string("Gerät nicht mehr vorhanden"));
    InputConfig config;
    // An 8-channel device is offered as 2 channels and a mono one as 1; a device without inputs
    // stays at 0.
    config.channels = static_cast<std::uint16_t>(std::clamp(info->maxInputChannels, 0, 2));
    config.sample_rate = info->defaultSampleRate > 0 ? static_cast<std::uint32_t>(info->defaultSampleRate) : 0;
    config.format = SampleFormat::F32;
    return config;
  }

 private:
  std::shared_ptr<PortAudioSession> session_;
  PaDeviceIndex index_;
};

}  // namespace

// The lock keeps two first callers from opening two sessions. A failure is not stored, so the next
// call tries again.
std::expected<std::shared_ptr<PortAudioSession>, std::string> PortAudioHost::session() {
  std::lock_guard lock(mutex_);
  if (!session_) {
    auto opened = PortAudioSession::open();
    if (!opened) return opened;
    session_ = std::move(*opened);
  }
  return session_;
}

// A session that fails to open and a missing default device both answer null; input_devices
// reports the first as an error text.
std::shared_ptr<Device> PortAudioHost::default_input_device() {
  auto open = session();
  if (!open) return nullptr;
  const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
  if (!api || api->defaultInputDevice == paNoDevice) return nullptr;
  return std::make_shared<PortAudioDevice>(*open, api->defaultInputDevice);
}

std::expected<std::vector<std::shared_ptr<Device>>, std::string> PortAudioHost::input_devices() {
  auto open = session();
  if (!open) return std::unexpected(open.error());
  const PaHostApiIndex api_index = Pa_GetDefaultHostApi();
  const PaHostApiInfo* api = Pa_GetHostApiInfo(api_index);
  // A negative host API index is itself a PaError and gives its own text; otherwise a general
  // internal error stands in.
  if (!api) return std::unexpected(pa_text(api_index < 0 ? api_index : paInternalError));
  std::vector<std::shared_ptr<Device>> devices;
  for (int i = 0; i < api->deviceCount; ++i) {
    // The host API counts its devices from 0, while Pa_GetDeviceInfo wants the library-wide index.
    // A negative result is an error code, and that entry is skipped.
    const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api_index, i);
    const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
    if (info && info->maxInputChannels > 0) devices.push_back(std::make_shared<PortAudioDevice>(*open, index));
  }
  return devices;
}

}  // namespace korvex::platform::audio
