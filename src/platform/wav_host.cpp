/*
 * Turns the bytes of a WAV file into a format plus whole frames and offers them as an input
 * device. Every request for a device loads and parses the file again; the resulting sound is then
 * shared read-only by that device and its streams. A stream does nothing until it is played, then
 * hands blocks to the data handler on its own thread, timed by the clock the host passed down.
 */
#include "platform/wav_host.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace korvex::platform::audio {
namespace {

// Assembled byte by byte, so neither the alignment of p nor the machine's byte order matters. The
// caller makes sure four bytes are there.
std::uint32_t le32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
         std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}
// The array of five is four characters plus the closing zero, which is not compared.
bool tag_is(const std::byte* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// The default stands for F64, the one other format read_wav yields.
std::size_t bytes_per_sample(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8: return 1;
    case SampleFormat::I16: return 2;
    case SampleFormat::I32:
    case SampleFormat::F32: return 4;
    default: return 8;
  }
}

// Plays the sound in 10 ms blocks: block k ends at frame (k + 1) · rate / 100
// and is due 10 ms · (k + 1) after the start. A stop delivers the blocks that
// are due by then (they have been "captured") and ends the thread.
class WavStream final : public Stream {
 public:
  WavStream(std::shared_ptr<const WavSound> sound, DataHandler on_data, std::shared_ptr<PacingClock> clock)
      : sound_(std::move(sound)), on_data_(std::move(on_data)), clock_(std::move(clock)) {}
  // Joins before any member goes, because run() uses them through this. A data handler must
  // therefore not destroy its own stream: the thread would wait for itself.
  ~WavStream() override {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

  std::expected<void, std::string> play() override {
    // A thread that has finished stays joinable, so a second call never replays the sound.
    if (thread_.joinable()) return {};
    // Taken before the thread exists, so a slow thread start does not shift the schedule.
    const auto start = clock_->now();
    thread_ = std::jthread([this, start](std::stop_token stop) { run(stop, start); });
    return {};
  }

 private:
  void run(const std::stop_token& stop, PacingClock::time_point start) {
    const auto& config = sound_->config;
    const std::size_t frame_bytes = config.channels * bytes_per_sample(config.format);
    const std::uint64_t frames = frame_bytes ? sound_->samples.size() / frame_bytes : 0;
    std::vector<std::uint64_t> aligned;  // blocks handed on aligned, whatever the file's layout
    std::uint64_t from = 0;
    for (std::uint64_t k = 0; from < frames; ++k) {
      // Counted from the start rather than from the last block, so delays do not add up and a late
      // thread catches up.
      const auto due = start + std::chrono::milliseconds(10) * static_cast<std::int64_t>(k + 1);
      if (!stop.stop_requested()) clock_->wait_until(stop, due);
      // After a stop nothing waits any more: overdue blocks go out back to back until the first
      // one not yet due. Stopped at 35 ms, the block due at 40 ms is dropped whole.
      if (stop.stop_requested() && clock_->now() < due) return;
      // Cutting from the total keeps rounding from piling up: 11025 Hz gives ends 110, 220, 330,
      // 441, so every fourth block has 111 frames.
      const std::uint64_t to = std::min<std::uint64_t>(frames, (k + 1) * config.sample_rate / 100);
      // Below 100 Hz some blocks hold no frame; their time still passes.
      if (to <= from) continue;
      const std::size_t bytes = (to - from) * frame_bytes;
      // One extra word covers the remainder: 882 bytes need 111 words, not 110. The buffer is
      // reused, so the handler's pointer holds only during the call.
      aligned.resize(bytes / sizeof(std::uint64_t) + 1);
      std::memcpy(aligned.data(), sound_->samples.data() + from * frame_bytes, bytes);
      // The count is samples over all channels: 441 stereo frames are passed as 882.
      on_data_(aligned.data(), (to - from) * config.channels);
      from = to;
    }
  }

  std::shared_ptr<const WavSound> sound_;
  DataHandler on_data_;
  std::shared_ptr<PacingClock> clock_;
  std::jthread thread_;
};

class WavDevice final : public Device {
 public:
  WavDevice(std::string name, std::shared_ptr<const WavSound> sound, std::shared_ptr<PacingClock> clock)
      : name_(std::move(name)), sound_(std::move(sound)), clock_(std::move(clock)) {}

  std::expected<std::string, std::string> name() const override { return name_; }

  std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const InputConfig& config,
                                                                         DataHandler on_data,
                                                                         ErrorHandler) const override {
    const auto& own = sound_->config;
    // Samples go out as stored, without conversion, so only the file's own configuration is
    // accepted.
    if (config.channels != own.channels || config.sample_rate != own.sample_rate || config.format != own.format)
      return std::unexpected(std::string("Die Konfiguration passt nicht zur WAV-Datei"));
    return std::make_unique<WavStream>(sound_, std::move(on_data), clock_);
  }

 protected:
  std::expected<InputConfig, std::string> read_default_input_config() const override { return sound_->config; }

 private:
  std::string name_;
  std::shared_ptr<const WavSound> sound_;
  std::shared_ptr<PacingClock> clock_;
};

}  // namespace

std::expected<WavSound, std::string> read_wav(const std::vector<std::byte>& file) {
  const std::byte* p = file.data();
  const std::size_t size = file.size();
  if (size < 12 || !tag_is(p, "RIFF") || !tag_is(p + 8, "WAVE")) return std::unexpected(std::string("keine WAV-Datei"));
  std::optional<WavSound> sound;
  std::size_t at = 12;
  bool have_format = false;
  while (at + 8 <= size) {
    const std::byte* chunk = p + at;
    const std::uint64_t length = le32(chunk + 4);
    const std::size_t body = at + 8;
    // Clipped to the bytes present, so a cut-off file still yields the sound it has.
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - body));
    if (tag_is(chunk, "fmt ")) {
      if (available < 16) return std::unexpected(std::string("fmt-Block zu kurz"));
      std::uint16_t tag = le16(p + body);
      const std::uint16_t channels = le16(p + body + 2);
      const std::uint32_t rate = le32(p + body + 4);
      const std::uint16_t bits = le16(p + body + 14);
      if (tag == kExtensible) {
        // The extensible form keeps the actual format code in the first two bytes of its
        // subformat, at offset 24.
        if (available < 26) return std::unexpected(std::string("fmt-Block zu kurz"));
        tag = le16(p + body + 24);
      }
      SampleFormat format;
      if (tag == kPcm && bits == 8) format = SampleFormat::U8;
      else if (tag == kPcm && bits == 16) format = SampleFormat::I16;
      else if (tag == kPcm && bits == 32) format = SampleFormat::I32;
      else if (tag == kFloat && bits == 32) format = SampleFormat::F32;
      else if (tag == kFloat && bits == 64) format = SampleFormat::F64;
      else return std::unexpected(std::string("Abtastformat der WAV-Datei nicht lesbar"));
      sound.emplace();
      sound->config = InputConfig{channels, rate, format};
      have_format = true;
    } else if (tag_is(chunk, "data")) {
      // Without the format the frame size is unknown.
      if (!have_format) return std::unexpected(std::string("data-Block vor dem fmt-Block"));
      const std::size_t frame_bytes = sound->config.channels * bytes_per_sample(sound->config.format);
      // Drops a partial last frame: 10 bytes at 4 per frame leave 8. Zero channels leave no
      // samples instead of dividing by zero.
      const std::size_t whole = frame_bytes ? available / frame_bytes * frame_bytes : 0;
      sound->samples.assign(p + body, p + body + whole);
      return std::move(*sound);
    }
    // Chunks are padded to even length: after 5 bytes the next starts at 6. The 64-bit sum cannot
    // wrap, and the limit keeps the position inside the file.
    at = body + static_cast<std::size_t>(std::min<std::uint64_t>(length + (length & 1), size - body));
  }
  return std::unexpected(std::string("kein data-Block"));
}

WavHost::WavHost(std::filesystem::path file, std::shared_ptr<PacingClock> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

std::shared_ptr<Device> WavHost::default_input_device() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  std::vector<std::byte> bytes(raw.size());
  std::memcpy(bytes.data(), raw.data(), raw.size());
  auto sound = read_wav(bytes);
  // The reason from read_wav is dropped here; callers only learn that there is no device.
  if (!sound) return nullptr;
  return std::make_shared<WavDevice>("WAV: " + file_.filename().string(),
                                     std::make_shared<const WavSound>(std::move(*sound)), clock_);
}

std::expected<std::vector<std::shared_ptr<Device>>, std::string> WavHost::input_devices() {
  std::vector<std::shared_ptr<Device>> devices;
  if (auto device = default_input_device()) devices.push_back(std::move(device));
  return devices;
}

}  // namespace korvex::platform::audio
