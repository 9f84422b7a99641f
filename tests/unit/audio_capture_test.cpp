// Capture arithmetic: sample converters, mixing, level and block statistics,
// the dictation's block channel and the 16 kHz resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "modules/microphone/capture.hpp"
#include "modules/microphone/levels.hpp"
#include "modules/spracherkennung/mono_block.hpp"
#include "modules/spracherkennung/resample.hpp"
#include "support/log_capture.hpp"

namespace korvex {
namespace {

using platform::audio::SampleFormat;

TEST(AudioConvert, SignedAndUnsignedSamplesBecomeFloatsAtTheirScale) {
  struct Case {
    // Compared for exact equality, with no tolerance. The 16-bit types are divided by 32768, the
    // unsigned one after 32768 is subtracted: 65535 becomes 32767 / 32768. The 32-bit type is
    // divided by 2 to the power of 31, so 1 << 30 gives 0.5.
    float got, want;
  };
  const Case cases[] = {
      {microphone::i16_to_float(-32768), -1.0f},
      {microphone::i16_to_float(0), 0.0f},
      {microphone::i16_to_float(16384), 0.5f},
      {microphone::i16_to_float(32767), 32767.0f / 32768.0f},
      {microphone::u16_to_float(32768), 0.0f},
      {microphone::u16_to_float(0), -1.0f},
      {microphone::u16_to_float(65535), 32767.0f / 32768.0f},
      {microphone::i32_to_float(std::numeric_limits<std::int32_t>::min()), -1.0f},
      {microphone::i32_to_float(1 << 30), 0.5f},
      {microphone::i32_to_float(-(1 << 29)), -0.25f},
      // rounded to float before scaling: the largest value reads as 1.0
      {microphone::i32_to_float(std::numeric_limits<std::int32_t>::max()), 1.0f},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// A device that only records whether it was asked to build a stream.
class CountingDevice final : public platform::audio::Device {
 public:
  std::expected<std::string, std::string> name() const override { return "Zähler"; }
  std::expected<std::unique_ptr<platform::audio::Stream>, std::string> build_input_stream(
      const platform::audio::InputConfig& config, platform::audio::DataHandler on_data,
      platform::audio::ErrorHandler on_error) const override {
    // The members are mutable because this method is const. They keep the request and both
    // handlers after the call, so a test can play the part of the device and feed in samples
    // itself.
    ++builds;
    built_with = config;
    handler = std::move(on_data);
    error_handler = std::move(on_error);
    // Building fails on purpose: no stream object is needed, since the handlers have already been
    // stored.
    return std::unexpected(std::string("gebaut"));
  }
  mutable int builds = 0;
  mutable platform::audio::InputConfig built_with;
  mutable platform::audio::DataHandler handler;
  mutable platform::audio::ErrorHandler error_handler;

 protected:
  std::expected<platform::audio::InputConfig, std::string> read_default_input_config() const override {
    return platform::audio::InputConfig{2, 48000, SampleFormat::F32};
  }
};

TEST(AudioConvert, UnsupportedFormatsAreRefusedWithoutTouchingTheDevice) {
  for (SampleFormat format : {SampleFormat::I8, SampleFormat::I64, SampleFormat::U8, SampleFormat::U32,
                              SampleFormat::U64, SampleFormat::F64}) {
    // A new device for each format, so the count of builds starts at zero each time.
    CountingDevice device;
    auto stream = microphone::build_capture_stream(device, {1, 16000, format}, format, [](std::span<const float>) {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(),
              std::string("Nicht unterstütztes Abtastformat: ") + std::string(platform::audio::format_name(format)));
    // The format has to be checked before the device is asked. The stored count would otherwise be
    // 1 and the error text would be the device's own.
    EXPECT_EQ(device.builds, 0);
  }
}

TEST(AudioConvert, SupportedFormatsHandEachBlockOnAsFloats) {
  std::vector<float> seen;
  // assign replaces the earlier contents, so seen holds the most recent block and not a running
  // total.
  auto keep = [&seen](std::span<const float> block) { seen.assign(block.begin(), block.end()); };

  CountingDevice u16;
  (void)microphone::build_capture_stream(u16, {2, 44100, SampleFormat::U16}, SampleFormat::U16, keep);
  ASSERT_EQ(u16.builds, 1);
  EXPECT_EQ(u16.built_with.channels, 2);
  EXPECT_EQ(u16.built_with.sample_rate, 44100u);
  EXPECT_EQ(u16.built_with.format, SampleFormat::U16);
  const std::uint16_t raw[] = {0, 32768, 49152};
  // The second argument counts single samples and not groups of channels: three are passed
  // although the stream has two channels. The block goes on unmixed, and 49152 becomes (49152 -
  // 32768) / 32768 = 0.5.
  u16.handler(raw, 3);
  EXPECT_EQ(seen, (std::vector<float>{-1.0f, 0.0f, 0.5f}));

  CountingDevice i16;
  (void)microphone::build_capture_stream(i16, {1, 16000, SampleFormat::I16}, SampleFormat::I16, keep);
  const std::int16_t raw16[] = {-32768, 8192};
  i16.handler(raw16, 2);
  EXPECT_EQ(seen, (std::vector<float>{-1.0f, 0.25f}));

  CountingDevice i32;
  (void)microphone::build_capture_stream(i32, {1, 16000, SampleFormat::I32}, SampleFormat::I32, keep);
  const std::int32_t raw32[] = {1 << 30};
  i32.handler(raw32, 1);
  EXPECT_EQ(seen, (std::vector<float>{0.5f}));

  CountingDevice f32;
  (void)microphone::build_capture_stream(f32, {1, 16000, SampleFormat::F32}, SampleFormat::F32, keep);
  const float rawf[] = {0.125f, -2.0f};
  f32.handler(rawf, 2);
  // Float samples are passed on unchanged; -2.0 lies outside the usual range and is not clamped.
  EXPECT_EQ(seen, (std::vector<float>{0.125f, -2.0f}));

  // The stream's error handler is the logging one.
  test::LogCapture log({microphone::kLogTarget});
  // The handler is called directly on the device of the last stream built, after the capture has
  // begun, so the line is recorded.
  f32.error_handler("Gerät entfernt");
  EXPECT_TRUE(log.contains("korvex_core_lib::modules::microphone")) << log.text();
  EXPECT_TRUE(log.contains("Mikrofon-Strom: Gerät entfernt")) << log.text();
}

TEST(AudioMix, GroupsOfChannelsBecomeOneSample) {
  struct Case {
    std::vector<float> in;
    std::uint16_t channels;
    std::vector<float> want;
  };
  // Each group is summed and divided by the number of channels, even when the last group is short:
  // with three channels a lone 6 becomes 2. An empty input gives an empty output.
  const Case cases[] = {
      {{0.2f, 0.4f, -1.0f}, 2, {0.3f, -0.5f}},
      {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, 2, {1.5f, 3.5f, 2.5f}},  // the short last group divided by 2
      {{0.5f, -0.25f}, 1, {0.5f, -0.25f}},
      {{3.0f, 3.0f, 3.0f, 6.0f}, 3, {3.0f, 2.0f}},
      {{}, 2, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(spracherkennung::mix_to_mono(cases[i].in, cases[i].channels), cases[i].want) << "case " << i;
}

TEST(AudioMix, SumStartsFromNegativeZero) {
  const auto mono = spracherkennung::mix_to_mono(std::vector<float>{-0.0f, -0.0f}, 2);
  ASSERT_EQ(mono.size(), 1u);
  // Adding -0 to a sum that starts at +0 gives +0 and loses the sign. Starting from -0 keeps it,
  // and dividing by 2 does not change it.
  EXPECT_TRUE(std::signbit(mono[0]));
}

TEST(AudioLevel, BlockPeakAndEnergyAreAdded) {
  microphone::LevelCells cells;
  **cells.peak->lock() = 0.25f;
  // The peak is the largest absolute value, so -0.3 replaces the stored 0.25. The energy is the
  // sum of squares, 0.01 + 0.09 + 0.04 = 0.14, compared with a tolerance because the samples are
  // not exact in binary.
  microphone::accumulate_level(cells, std::vector<float>{0.1f, -0.3f, 0.2f});
  EXPECT_EQ(**cells.peak->lock(), 0.3f);
  auto energy = cells.energy->lock();
  EXPECT_NEAR((*energy)->sum, 0.14, 1e-7);
  EXPECT_EQ((*energy)->count, 3u);
}

TEST(AudioLevel, ALowerBlockPeakKeepsTheStoredOne) {
  microphone::LevelCells cells;
  microphone::accumulate_level(cells, std::vector<float>{0.5f});
  microphone::accumulate_level(cells, std::vector<float>{-0.2f, 0.1f});
  EXPECT_EQ(**cells.peak->lock(), 0.5f);
  // The peak keeps its maximum, but the energy goes on counting: one sample from the first block
  // and two from the second.
  EXPECT_EQ((*cells.energy->lock())->count, 3u);
}

TEST(AudioLevel, NanIsNeverThePeak) {
  // NaN is tried before and after the real sample, because a maximum built on comparisons can
  // depend on the order of its operands when one of them is NaN.
  for (const auto& block : {std::vector<float>{std::nanf(""), 0.1f}, std::vector<float>{0.1f, std::nanf("")}}) {
    microphone::LevelCells cells;
    microphone::accumulate_level(cells, block);
    EXPECT_EQ(**cells.peak->lock(), 0.1f);
  }
}

TEST(AudioLevel, EmptyBlockChangesNothing) {
  microphone::LevelCells cells;
  microphone::accumulate_level(cells, std::vector<float>{});
  EXPECT_EQ(**cells.peak->lock(), 0.0f);
  EXPECT_EQ((*cells.energy->lock())->count, 0u);
}

// The exception leaves the scope while the guard is still held, and that is what marks the cell as
// poisoned. It is swallowed here so that the test can go on with the damaged cell.
template <class Cell>
void poison(Cell& cell) {
  try {
    auto held = cell.lock();
    throw std::runtime_error("Abbruch unter der Sperre");
  } catch (const std::runtime_error&) {
  }
}

// Peak and energy have separate locks, so a failure under one must not stop the other from being
// updated. Both orders are tried.
TEST(AudioLevel, APoisonedCellIsSkippedAndTheOtherStillUpdated) {
  microphone::LevelCells peak_poisoned;
  poison(*peak_poisoned.peak);
  microphone::accumulate_level(peak_poisoned, std::vector<float>{0.5f, 0.5f});
  EXPECT_EQ((*peak_poisoned.energy->lock())->count, 2u);

  microphone::LevelCells energy_poisoned;
  poison(*energy_poisoned.energy);
  microphone::accumulate_level(energy_poisoned, std::vector<float>{0.5f, 0.5f});
  EXPECT_EQ(**energy_poisoned.peak->lock(), 0.5f);
}

TEST(AudioLevel, EveryWayOfMeasuringAgreesWithTheSampleBySampleOne) {
  // Lengths around the vector widths; the peak at `at` and a NaN 16 samples
  // later, in the same lane of every vector layout, so a lane that took the
  // NaN would lose the peak. Offsets 2, 5, 10 and 13 reach each of the
  // vectors of an iteration.
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 960u, 961u}) {
    for (std::size_t at : {2u, 5u, 10u, 13u}) {
      std::vector<float> block(length);
      for (std::size_t i = 0; i < length; ++i)
        block[i] = std::sin(static_cast<float>(i) * 0.7f) * (i % 3 ? 0.9f : 0.01f);
      // A block too short for the pair gets its NaN at index 3 instead. With length 17 and at = 2
      // the partner would be index 18, so that branch is taken. The planted peak of 0.997 is above
      // the 0.9 that the sine values can reach at most.
      if (length > at + 16) {
        block[at] = -0.997f;
        block[at + 16] = std::nanf("");
      } else if (length > 3) {
        block[3] = std::nanf("");
      }
      // Index 12 is not used by the peak, its NaN or the fallback NaN, so this negative zero
      // overwrites none of them.
      if (length > 12) block[12] = -0.0f;
      // The plain loop is the reference. A comparison with NaN is false, which leaves the peak
      // untouched, and the energy sum leaves NaN out.
      microphone::level_detail::BlockLevel plain;
      for (float x : block) {
        if (std::fabs(x) > plain.peak) plain.peak = std::fabs(x);
        if (!std::isnan(x)) plain.energy += static_cast<double>(x) * x;
      }
      auto check = [&](const microphone::level_detail::BlockLevel& got, const char* way) {
        EXPECT_EQ(got.peak, plain.peak) << way << " " << length << " " << at;
        // Blocks longer than three samples contain a NaN, so their energy must be NaN as well. A
        // finite energy is therefore compared only at lengths 0 and 1.
        if (length > 3) EXPECT_TRUE(std::isnan(got.energy)) << way << " " << length;  // a NaN sample poisons the sum
        else EXPECT_NEAR(got.energy, plain.energy, 1e-12) << way << " " << length;
      };
      check(microphone::level_detail::measure_sse2(block), "sse2");
#if defined(__x86_64__)
      // Checked at run time because a processor without these extensions would stop with an
      // illegal instruction. On such a machine this way of measuring is left out of the test.
      if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        check(microphone::level_detail::measure_avx2(block), "avx2");
#endif
      check(microphone::level_detail::measure(block), "chosen");
    }
  }
}

TEST(AudioCount, NonEmptyBlocksAreCounted) {
  auto counter = microphone::make_block_counter();
  microphone::count_block(counter, std::vector<float>{});
  EXPECT_EQ(**counter->lock(), 0u);
  // Blocks are counted, not samples, and silence counts as well: one zero and then two zeros make
  // 2. The empty block above adds nothing.
  microphone::count_block(counter, std::vector<float>{0.0f});
  microphone::count_block(counter, std::vector<float>{0.0f, 0.0f});
  EXPECT_EQ(**counter->lock(), 2u);
  poison(*counter);
  microphone::count_block(counter, std::vector<float>{1.0f});  // skipped silently
  EXPECT_TRUE(counter->is_poisoned());
}

TEST(AudioChannel, BlocksArriveMixedAndInOrder) {
  auto [sender, receiver] = spracherkennung::make_block_channel();
  spracherkennung::push_mono_block(sender, 2, std::vector<float>{0.2f, 0.4f, -1.0f});
  spracherkennung::push_mono_block(sender, 2, std::vector<float>{1.0f, 1.0f});
  // The blocks come out already mixed: the sender side reduces the two channels to one before the
  // block enters the channel.
  EXPECT_EQ(receiver.receive(), (spracherkennung::MonoBlock{0.3f, -0.5f}));
  EXPECT_EQ(receiver.receive(), (spracherkennung::MonoBlock{1.0f}));
  // try_receive is used here because the sender still exists, so a plain receive could wait for
  // another block.
  EXPECT_FALSE(receiver.try_receive());
}

TEST(AudioChannel, AGoneReceiverDropsBlocksSilently) {
  auto channel = spracherkennung::make_block_channel();
  auto sender = std::move(channel.first);
  { auto gone = std::move(channel.second); }
  // The receiver was destroyed at the end of the small scope above. send reports this with false,
  // while push_mono_block ignores it.
  EXPECT_FALSE(sender.send({1.0f}));
  spracherkennung::push_mono_block(sender, 1, std::vector<float>{1.0f});  // no report, no throw
}

TEST(AudioChannel, AGoneSenderEndsTheReceiverAfterTheLastBlock) {
  auto channel = spracherkennung::make_block_channel();
  auto receiver = std::move(channel.second);
  {
    // The sender dies at the end of this scope with its block not yet received.
    auto sender = std::move(channel.first);
    spracherkennung::push_mono_block(sender, 1, std::vector<float>{0.5f});
  }
  // This is already true while a block is waiting, so it must not be read as meaning that the
  // channel is empty. receive delivers what is left first and then returns nothing instead of
  // waiting.
  EXPECT_TRUE(receiver.sender_gone());
  EXPECT_EQ(receiver.receive(), (spracherkennung::MonoBlock{0.5f}));
  EXPECT_FALSE(receiver.receive());
}

TEST(AudioResample, RatesAndEdges) {
  using spracherkennung::resample_to_16k;
  struct Case {
    std::vector<float> in;
    std::uint32_t rate;
    std::vector<float> want;
  };
  // Each output sample is the average of the inputs it covers. At 48000 the ratio is 3, so 1, 2, 3
  // becomes 2. At 32000, seven samples give three outputs and the incomplete last pair is dropped.
  // 16010 is off by 10 / 16000 = 0.0625 %, within the limit for leaving the input as it is.
  const Case cases[] = {
      {{1, 2, 3, 4}, 16000, {1, 2, 3, 4}},
      {{1, 2, 3, 4, 5, 6}, 48000, {2, 5}},
      {{}, 48000, {}},
      {{1, 2, 3}, 16010, {1, 2, 3}},     // within 0.1 %: used as it is
      {{1, 2, 3}, 15990, {1, 2, 3}},
      {{1, 2}, 8000, {1, 1, 2, 2}},      // every sample twice
      {{1, 2, 3, 4, 5, 6, 7}, 32000, {1.5f, 3.5f, 5.5f}},
      {{1, 2, 3}, 0, {}},                // a rate of 0 would ask for an endless output
      {{1, 2, 3}, 999, {}},
      {{1, 2, 3, 4}, 1000, std::vector<float>(64, 0.0f)},  // the lowest accepted rate; filled below
  };
  // The last row is left out because its expected values only fill the place; that rate is checked
  // separately below.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_EQ(resample_to_16k(cases[i].in, cases[i].rate), cases[i].want) << "case " << i;
  const auto lowest = resample_to_16k(std::vector<float>{1, 2, 3, 4}, 1000);
  // Four samples at 1000 Hz make 4 * 16000 / 1000 = 64 outputs, starting with the first sample and
  // ending with the last.
  ASSERT_EQ(lowest.size(), 64u);
  EXPECT_EQ(lowest.front(), 1.0f);
  EXPECT_EQ(lowest.back(), 4.0f);
}

TEST(AudioResample, At44100MatchesFloat32Goldens) {
  std::vector<float> in;
  for (int i = 0; i < 23; ++i) in.push_back(0.1f * static_cast<float>(i % 5) - 0.3f);
  // Computed step by step in numpy float32 (ratio 2.75625: groups of two and three).
  const std::vector<float> golden = {-0.25f, -4.967053879312289e-09f, -0.20000000298023224f,
                                     -0.06666667014360428f, -0.15000000596046448f, -0.06666667014360428f,
                                     -0.10000000149011612f, -0.13333334028720856f};
  // 23 / 2.75625 is about 8.3, which gives eight outputs. The first covers samples 0 and 1, (-0.3
  // - 0.2) / 2 = -0.25, and the second samples 2 to 4. The match is exact, so adding in another
  // order or in double precision can break it.
  EXPECT_EQ(spracherkennung::resample_to_16k(in, 44100), golden);
}

TEST(AudioResample, WholeRatiosMatchFloat32GoldensIntoAKeptBuffer) {
  std::vector<float> in;
  for (int i = 0; i < 13; ++i) in.push_back(0.1f * static_cast<float>(i % 7) - 0.35f);
  struct Case {
    std::uint32_t rate;
    std::vector<float> golden;  // summed from -0 in order, then divided, in numpy float32
  };
  // The ratios are 2, 3 and 6, so 13 samples give 6, 4 and 2 outputs, and the remainder is
  // dropped.
  const Case cases[] = {
      {32000,
       {-0.30000001192092896f, -0.09999998658895493f, 0.10000000894069672f, -0.04999998211860657f,
        -0.19999998807907104f, 1.4901161193847656e-08f}},
      {48000, {-0.25f, 0.050000011920928955f, -0.11666665226221085f, -0.049999985843896866f}},
      {96000, {-0.09999998658895493f, -0.083333320915699f}},
  };
  // One buffer throughout, sized down and up again.
  std::vector<float> out(100, 7.0f);
  for (const auto& c : cases) {
    // The buffer starts with a hundred sevens and later holds the previous rate's result. The
    // exact match shows that its size is set anew and that no old values remain.
    spracherkennung::resample_to_16k(in, c.rate, out);
    EXPECT_EQ(out, c.golden) << c.rate;
    // The form that returns a new vector must give the same bits as the one that fills a buffer.
    EXPECT_EQ(spracherkennung::resample_to_16k(in, c.rate), c.golden) << c.rate;
  }
  // Silence keeps its sign: the sum starts from negative zero.
  spracherkennung::resample_to_16k(std::vector<float>(6, -0.0f), 48000, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::signbit(out[0]) && std::signbit(out[1]));
  spracherkennung::resample_to_16k(std::vector<float>{}, 48000, out);
  EXPECT_TRUE(out.empty());
  // The buffer is filled again first, so that its being empty afterwards comes from the refused
  // rate and not from the call before.
  out.assign(3, 1.0f);
  spracherkennung::resample_to_16k(in, 999, out);  // below the lowest rate
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace korvex
