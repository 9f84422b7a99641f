// The capture arithmetic against the plainest work on the same data:
// `resample_to_16k` over a 27 s utterance at 48 kHz and at 44.1 kHz against
// one summation pass over the same buffer (goal: at most 3×), and
// `accumulate_level` on a 10 ms stereo block against copying the block
// (goal: at most 4×). Product and baseline alternate within each iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "modules/microphone/levels.hpp"
#include "modules/spracherkennung/resample.hpp"
#include "support/stage.hpp"

namespace korvex {
namespace {

std::vector<float> sound(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  return out;
}

void resample_against_sum(benchmark::State& state, std::uint32_t rate) {
  const auto input = sound(static_cast<std::size_t>(rate) * 27);
  bench::alternate(
      state, [&] { benchmark::DoNotOptimize(spracherkennung::resample_to_16k(input, rate)); },
      [&] {
        float sum = -0.0f;
        for (float x : input) sum += x;
        benchmark::DoNotOptimize(sum);
      });
}

void BM_Resample48k(benchmark::State& state) { resample_against_sum(state, 48000); }
BENCHMARK(BM_Resample48k)->UseManualTime();

void BM_Resample44k1(benchmark::State& state) { resample_against_sum(state, 44100); }
BENCHMARK(BM_Resample44k1)->UseManualTime();

void BM_AccumulateLevel(benchmark::State& state) {
  const auto block = sound(480 * 2);  // 10 ms of 48 kHz stereo
  std::vector<float> copy(block.size());
  microphone::LevelCells cells;
  bench::alternate(
      state, [&] { microphone::accumulate_level(cells, block); },
      [&] {
        std::memcpy(copy.data(), block.data(), block.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      },
      1000);
}
BENCHMARK(BM_AccumulateLevel)->UseManualTime();

}  // namespace
}  // namespace korvex
