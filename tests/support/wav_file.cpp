/*
 * Encodes the samples into a buffer first, because the header in front of them states their size,
 * then writes header and data in one go. Numbers are copied as they lie in memory, which matches
 * WAV's little-endian order only on a little-endian machine.
 */
#include "support/wav_file.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace korvex::test {
namespace {

template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

}  // namespace

void write_wav(const std::filesystem::path& file, platform::audio::SampleFormat format, std::uint16_t channels,
               std::uint32_t rate, const std::vector<double>& samples) {
  using platform::audio::SampleFormat;
  std::uint16_t tag = 1, bits = 0;
  std::string data;
  for (double s : samples) {
    switch (format) {
      // 8-bit WAV is unsigned with silence at 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
      // The wider integer formats are signed around 0.
      case SampleFormat::U8: bits = 8; put(data, static_cast<std::uint8_t>(std::lround(s * 127.0 + 128.0))); break;
      case SampleFormat::I16: bits = 16; put(data, static_cast<std::int16_t>(std::lround(s * 32767.0))); break;
      case SampleFormat::I32: bits = 32; put(data, static_cast<std::int32_t>(std::llround(s * 2147483647.0))); break;
      case SampleFormat::F32: tag = 3; bits = 32; put(data, static_cast<float>(s)); break;
      case SampleFormat::F64: tag = 3; bits = 64; put(data, s); break;
      default: throw std::invalid_argument("WAV kennt dieses Format nicht");
    }
  }
  // The loop sets bits and tag per sample, so without samples they are chosen here; otherwise the
  // header would claim 0 bits.
  if (samples.empty()) {
    bits = format == SampleFormat::U8 ? 8 : format == SampleFormat::I16 ? 16 : format == SampleFormat::F64 ? 64 : 32;
    tag = (format == SampleFormat::F32 || format == SampleFormat::F64) ? 3 : 1;
  }
  // Bytes per frame: stereo I16 gives 2 * 16 / 8 = 4, and at 48000 Hz a byte rate of 192000.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  std::string out = "RIFF";
  // Counts everything after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's
  // header, then the samples.
  put(out, static_cast<std::uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  put(out, std::uint32_t{16});
  put(out, tag);
  put(out, channels);
  put(out, rate);
  put(out, static_cast<std::uint32_t>(rate * align));
  put(out, align);
  put(out, bits);
  out += "data";
  put(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  std::ofstream(file, std::ios::binary) << out;
}

std::vector<double> constant_samples(double value, std::uint16_t channels, std::uint32_t rate, double seconds) {
  // Rounds to whole frames before multiplying by channels, so no frame is cut: 0.5 s of stereo at
  // 44100 Hz is 22050 frames, 44100 values. A rate of 0 gives an empty vector.
  return std::vector<double>(static_cast<std::size_t>(std::llround(rate * seconds)) * channels, value);
}

}  // namespace korvex::test
