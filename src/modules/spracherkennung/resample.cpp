#include "modules/spracherkennung/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/audio_input.hpp"

namespace korvex::spracherkennung {
namespace {

// floor(value) as an index, with saturation: NaN and negatives give 0. For
// the non-negative values left, truncation is the floor.
std::size_t floor_index(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 0x1p63f) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(static_cast<std::int64_t>(value));
}

// Four floats, added and divided lane by lane with the rounding of one.
using Vier = float __attribute__((vector_size(16)));

// out[i] = the sum of in[i × k …] from -0 in order, divided by k, for i < m;
// K is k when known at compile time, else 0.
template <std::size_t K>
void group_means(const float* in, std::size_t m, std::size_t k, float* out) {
  if constexpr (K != 0) k = K;
  const float divisor = static_cast<float>(k);
  const Vier divisors = {divisor, divisor, divisor, divisor};
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4, in += 4 * k) {
    Vier sum = {-0.0f, -0.0f, -0.0f, -0.0f};
    for (std::size_t j = 0; j < k; ++j) sum += Vier{in[j], in[k + j], in[2 * k + j], in[3 * k + j]};
    const Vier means = sum / divisors;
    std::memcpy(out + i, &means, sizeof means);
  }
  for (; i < m; ++i, in += k) {
    float sum = -0.0f;
    for (std::size_t j = 0; j < k; ++j) sum += in[j];
    out[i] = sum / divisor;
  }
}

}  // namespace

void resample_to_16k(std::span<const float> samples, std::uint32_t rate, std::vector<float>& out) {
  if (rate < platform::audio::kLowestSampleRate) {
    out.clear();
    return;
  }
  const float ratio = static_cast<float>(rate) / 16000.0f;
  if (samples.empty() || std::fabs(ratio - 1.0f) < 0.001f) {
    out.assign(samples.begin(), samples.end());
    return;
  }
  const std::size_t n = samples.size();
  const std::size_t m = floor_index(static_cast<float>(n) / ratio);
  out.resize(m);
  // A whole ratio k (32, 48, 96 kHz): while every product below stays exact
  // in float and inside the input, output i is the mean of the k samples from
  // i × k, summed in the same order: the general loop's result, four at a time.
  const auto k = static_cast<std::size_t>(ratio);
  if (static_cast<float>(k) == ratio && m <= n / k && m * k <= (std::size_t{1} << 24)) {
    // 48 and 32 kHz with the group size known to the compiler.
    if (k == 3) return group_means<3>(samples.data(), m, k, out.data());
    if (k == 2) return group_means<2>(samples.data(), m, k, out.data());
    return group_means<0>(samples.data(), m, k, out.data());
  }
  // The start of output i + 1 uses the same product as the end of output i.
  std::size_t start = 0;  // floor(0 × ratio)
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t end = floor_index(static_cast<float>(i + 1) * ratio);
    const std::size_t a = std::min(start, n - 1);
    const std::size_t b = std::clamp(end, a + 1, n);
    float sum = -0.0f;
    for (std::size_t j = a; j < b; ++j) sum += samples[j];
    out[i] = sum / static_cast<float>(b - a);
    start = end;
  }
}

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  std::vector<float> out;
  resample_to_16k(samples, rate, out);
  return out;
}

}  // namespace korvex::spracherkennung
