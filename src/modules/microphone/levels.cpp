#include "modules/microphone/levels.hpp"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvex::microphone {

namespace level_detail {

// The largest magnitude (a value wins only when strictly greater, so NaN
// never does) and the sum of squares, each sample widened to double first.
// Several lanes at a time with partial sums (AVX2 where the processor has
// it, SSE2 otherwise): the capture thread's share per block stays close to
// copying it. A square of a float is exact in double, so a fused multiply-add
// rounds as the separate product and sum do.
static void add_tail(std::span<const float> block, std::size_t i, BlockLevel& level) {
  for (; i < block.size(); ++i) {
    const float magnitude = std::fabs(block[i]);
    if (magnitude > level.peak) level.peak = magnitude;
    const double wide = block[i];
    level.energy += wide * wide;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) BlockLevel measure_avx2(std::span<const float> block) {
  BlockLevel level;
  std::size_t i = 0;
  const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 peak_a = _mm256_setzero_ps(), peak_b = _mm256_setzero_ps();
  __m256d sum_a = _mm256_setzero_pd(), sum_b = _mm256_setzero_pd(), sum_c = _mm256_setzero_pd(),
          sum_d = _mm256_setzero_pd();
  for (; i + 16 <= block.size(); i += 16) {
    const __m256 x = _mm256_loadu_ps(block.data() + i);
    const __m256 y = _mm256_loadu_ps(block.data() + i + 8);
    peak_a = _mm256_max_ps(_mm256_and_ps(x, magnitude_mask), peak_a);
    peak_b = _mm256_max_ps(_mm256_and_ps(y, magnitude_mask), peak_b);
    const __m256d x_low = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
    const __m256d x_high = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
    const __m256d y_low = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
    const __m256d y_high = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
    sum_a = _mm256_fmadd_pd(x_low, x_low, sum_a);
    sum_b = _mm256_fmadd_pd(x_high, x_high, sum_b);
    sum_c = _mm256_fmadd_pd(y_low, y_low, sum_c);
    sum_d = _mm256_fmadd_pd(y_high, y_high, sum_d);
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, _mm256_max_ps(peak_a, peak_b));
  for (float lane : lanes)
    if (lane > level.peak) level.peak = lane;
  alignas(32) double sums[4];
  _mm256_store_pd(sums, _mm256_add_pd(_mm256_add_pd(sum_a, sum_b), _mm256_add_pd(sum_c, sum_d)));
  level.energy = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  add_tail(block, i, level);
  return level;
}
#endif

BlockLevel measure_sse2(std::span<const float> block) {
  BlockLevel level;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 peak = _mm_setzero_ps();
  __m128d sum_a = _mm_setzero_pd(), sum_b = _mm_setzero_pd(), sum_c = _mm_setzero_pd(), sum_d = _mm_setzero_pd();
  for (; i + 8 <= block.size(); i += 8) {
    const __m128 x = _mm_loadu_ps(block.data() + i);
    const __m128 y = _mm_loadu_ps(block.data() + i + 4);
    // maxps(m, p) answers p unless m > p: the strict comparison, NaN included.
    peak = _mm_max_ps(_mm_and_ps(x, magnitude_mask), peak);
    peak = _mm_max_ps(_mm_and_ps(y, magnitude_mask), peak);
    const __m128d x_low = _mm_cvtps_pd(x), x_high = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    const __m128d y_low = _mm_cvtps_pd(y), y_high = _mm_cvtps_pd(_mm_movehl_ps(y, y));
    sum_a = _mm_add_pd(sum_a, _mm_mul_pd(x_low, x_low));
    sum_b = _mm_add_pd(sum_b, _mm_mul_pd(x_high, x_high));
    sum_c = _mm_add_pd(sum_c, _mm_mul_pd(y_low, y_low));
    sum_d = _mm_add_pd(sum_d, _mm_mul_pd(y_high, y_high));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, peak);
  for (float lane : lanes)
    if (lane > level.peak) level.peak = lane;
  alignas(16) double sums[2];
  _mm_store_pd(sums, _mm_add_pd(_mm_add_pd(sum_a, sum_b), _mm_add_pd(sum_c, sum_d)));
  level.energy = sums[0] + sums[1];
#endif
  add_tail(block, i, level);
  return level;
}

BlockLevel measure(std::span<const float> block) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return measure_avx2(block);
#endif
  return measure_sse2(block);
}

}  // namespace level_detail

using level_detail::BlockLevel;
using level_detail::measure;

void accumulate_level(const LevelCells& cells, std::span<const float> block) {
  // The sums are formed before any lock: the capture thread holds a cell only for the update.
  const BlockLevel level = measure(block);
  if (auto peak = cells.peak->lock()) {
    if (level.peak > **peak) **peak = level.peak;
  }
  if (auto energy = cells.energy->lock()) {
    (*energy)->sum += level.energy;
    (*energy)->count += block.size();
  }
}

void count_block(const BlockCounter& counter, std::span<const float> block) {
  if (block.empty()) return;
  if (auto count = counter->lock()) **count += 1;
}

}  // namespace korvex::microphone
