// The WAV source: the file's real format, 10 ms blocks paced by the clock,
// every stream from the start, silence after the end, nothing after the drop.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/portaudio_host.hpp"
#include "platform/wav_host.hpp"
#include "support/log_capture.hpp"
#include "support/manual_pacing_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace korvex {
namespace {

using platform::audio::SampleFormat;
using namespace std::chrono_literals;

// The stream's callback fills this under the mutex. count() can be called while a stream exists;
// the tests read the vectors directly only once the stream has been reset.
struct Blocks {
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  std::vector<std::int16_t> first;  // the first sample of each block (I16 files)
  std::size_t count() {
    std::lock_guard lock(mutex);
    return sizes.size();
  }
};

struct WavSource : ::testing::Test {
  test::TempDir dir;
  // Shared by the hosts and the test: sleep_for on it moves the time that paces the blocks, so the
  // tests need not wait in real time.
  std::shared_ptr<test::ManualPacingClock> clock = std::make_shared<test::ManualPacingClock>();

  std::shared_ptr<platform::audio::Device> device(const std::string& name) {
    // The host is a temporary and is gone when this returns, so the device has to work without it.
    return platform::audio::WavHost(dir.path() / name, clock).default_input_device();
  }
  // The callback keeps a reference to blocks, which must therefore outlive the stream. The tests
  // declare Blocks before the stream, so it is destroyed after it.
  std::unique_ptr<platform::audio::Stream> stream(platform::audio::Device& d, Blocks& blocks) {
    auto config = d.default_input_config();
    EXPECT_TRUE(config);
    auto built = d.build_input_stream(
        *config,
        [&blocks](const void* data, std::size_t samples) {
          std::lock_guard lock(blocks.mutex);
          blocks.sizes.push_back(samples);
          // Reads the block as 16-bit samples, so this helper suits I16 files only and relies on
          // no block being empty.
          blocks.first.push_back(*static_cast<const std::int16_t*>(data));
        },
        [](const std::string&) {});
    EXPECT_TRUE(built);
    return built ? std::move(*built) : nullptr;
  }
};

TEST_F(WavSource, TheDeviceHasTheFilesRealFormat) {
  struct Case {
    SampleFormat format;
    std::uint16_t channels;
    std::uint32_t rate;
  };
  for (const Case& c : {Case{SampleFormat::U8, 1, 8000}, Case{SampleFormat::I16, 2, 44100},
                        Case{SampleFormat::I32, 1, 96000}, Case{SampleFormat::F32, 2, 48000},
                        Case{SampleFormat::F64, 1, 22050}}) {
    test::write_wav(dir.path() / "a.wav", c.format, c.channels, c.rate, std::vector<double>(c.channels * 10, 0.1));
    auto d = device("a.wav");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name(), "WAV: a.wav");
    auto config = d->default_input_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->format, c.format);
    EXPECT_EQ(config->channels, c.channels);
    EXPECT_EQ(config->sample_rate, c.rate);
    auto list = platform::audio::WavHost(dir.path() / "a.wav", clock).input_devices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]->name(), "WAV: a.wav");
  }
}

TEST_F(WavSource, AMissingOrUnreadableFileIsNoDevice) {
  std::ofstream(dir.path() / "kaputt.wav") << "RIFF\x10\0\0\0WAVEjunk";
  // 24-bit PCM is not among the formats read
  std::string header = std::string("RIFF") + std::string("\x24\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0", 4) +
                       std::string("\x01\0\x01\0\x80\x3e\0\0\x80\xbb\0\0\x03\0\x18\0", 16) + "data" +
                       std::string("\0\0\0\0", 4);
  std::ofstream(dir.path() / "24bit.wav", std::ios::binary) << header;
  for (const char* name : {"fehlt.wav", "kaputt.wav", "24bit.wav"}) {
    platform::audio::WavHost host(dir.path() / name, clock);
    EXPECT_EQ(host.default_input_device(), nullptr) << name;
    auto list = host.input_devices();
    // An unusable file is not an error of the listing: the call succeeds with an empty list, and
    // the default device is null.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty()) << name;
  }
}

TEST_F(WavSource, BlocksOfTenMillisecondsArePacedByTheClock) {
  // 44.1 kHz stereo, 25 ms: blocks of 441 frames, the last one shorter.
  std::vector<double> samples(2 * 1103);
  // Both channels of a frame hold the frame's index in 16-bit steps, so the first sample of a
  // block tells where in the file it starts: 0, 441, 882.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>(i / 2) / 32767.0;
  test::write_wav(dir.path() / "kurz.wav", SampleFormat::I16, 2, 44100, samples);
  auto d = device("kurz.wav");
  ASSERT_TRUE(d);
  Blocks blocks;
  auto s = stream(*d, blocks);
  ASSERT_TRUE(s->play());
  clock->sleep_for(20ms);  // two blocks due
  s.reset();
  // Sizes count samples over both channels: 441 frames of stereo are 882. Reading without the
  // mutex is possible because the reset stream delivers nothing more.
  EXPECT_EQ(blocks.sizes, (std::vector<std::size_t>{882, 882}));
  EXPECT_EQ(blocks.first, (std::vector<std::int16_t>{0, 441}));

  Blocks again;
  auto t = stream(*d, again);
  ASSERT_TRUE(t->play());
  clock->sleep_for(1s);  // the whole file, then silence
  t.reset();
  // Two full blocks use 882 of the 1103 frames, and the remaining 221 make 442 samples. A second
  // would have room for 100 blocks, but after the end no callback comes, not even one with zeros.
  EXPECT_EQ(again.sizes, (std::vector<std::size_t>{882, 882, 442}));
  EXPECT_EQ(again.first, (std::vector<std::int16_t>{0, 441, 882})) << "every stream plays from the start";
}

TEST_F(WavSource, NothingIsDeliveredBeforePlayOrAfterTheDrop) {
  // The file has to hold more than the 50 ms played below. If it ended there, the quiet after the
  // drop would prove nothing.
  test::write_wav(dir.path() / "ton.wav", SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  auto d = device("ton.wav");
  Blocks idle;
  {
    auto s = stream(*d, idle);
    // Time passes with the stream built but not started. The inner scope then drops it before the
    // count is read.
    clock->sleep_for(100ms);
  }
  EXPECT_EQ(idle.count(), 0u);

  Blocks blocks;
  auto s = stream(*d, blocks);
  ASSERT_TRUE(s->play());
  clock->sleep_for(50ms);
  s.reset();
  const auto at_drop = blocks.count();
  // 50 ms at 10 ms a block.
  EXPECT_EQ(at_drop, 5u);
  clock->sleep_for(1s);
  EXPECT_EQ(blocks.count(), at_drop);
}

TEST_F(WavSource, AStreamMustMatchTheFile) {
  test::write_wav(dir.path() / "ton.wav", SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 0.1));
  auto d = device("ton.wav");
  // Each entry differs from the file in just one point, first channels, then rate, then sample
  // format, so each of them must be compared on its own; nothing is converted.
  for (const platform::audio::InputConfig& other :
       {platform::audio::InputConfig{2, 16000, SampleFormat::I16}, platform::audio::InputConfig{1, 48000, SampleFormat::I16},
        platform::audio::InputConfig{1, 16000, SampleFormat::F32}}) {
    auto built = d->build_input_stream(other, [](const void*, std::size_t) {}, [](const std::string&) {});
    EXPECT_FALSE(built) << other.channels << " " << other.sample_rate << " " << platform::audio::format_name(other.format);
  }
  // The matching configuration is accepted, which shows that the refusals above come from the
  // differences and not from the file.
  EXPECT_TRUE(d->build_input_stream({1, 16000, SampleFormat::I16}, [](const void*, std::size_t) {},
                                    [](const std::string&) {}));
}

TEST(AudioSeam, TheWavSeamChoosesTheFileAndSaysSo) {
  test::TempDir dir;
  test::write_wav(dir.path() / "seam.wav", SampleFormat::I16, 1, 16000, {0.5});
  // The capture has to exist before host_for is called, or a line logged while the host is chosen
  // would be missed.
  test::LogCapture log({"korvex_core_lib"});
  auto host = platform::audio::host_for((dir.path() / "seam.wav").string());
  auto d = host->default_input_device();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name(), "WAV: seam.wav");
  EXPECT_TRUE(log.contains("KORVEX_AUDIO_WAV")) << log.text();
  // Without a path the choice falls on PortAudio. Only the host's type is checked and no device is
  // requested, so the result does not depend on the machine's sound hardware.
  EXPECT_NE(dynamic_cast<platform::audio::PortAudioHost*>(platform::audio::host_for(std::nullopt).get()), nullptr);
}

}  // namespace
}  // namespace korvex
