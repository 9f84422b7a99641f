#include "modules/spracherkennung/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/audio_input.hpp"

namespace korvex::spracherkennung {
namespace {

// Float to index with saturation: NaN and negatives give 0.
std::size_t saturating_index(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  if (rate < platform::audio::kLowestSampleRate) return {};
  const float ratio = static_cast<float>(rate) / 16000.0f;
  if (samples.empty() || std::fabs(ratio - 1.0f) < 0.001f) return {samples.begin(), samples.end()};
  const std::size_t n = samples.size();
  const std::size_t m = saturating_index(std::floor(static_cast<float>(n) / ratio));
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t a = std::min(saturating_index(std::floor(static_cast<float>(i) * ratio)), n - 1);
    const std::size_t b = std::clamp(saturating_index(std::floor(static_cast<float>(i + 1) * ratio)), a + 1, n);
    float sum = -0.0f;
    for (std::size_t j = a; j < b; ++j) sum += samples[j];
    out.push_back(sum / static_cast<float>(b - a));
  }
  return out;
}

}  // namespace korvex::spracherkennung
