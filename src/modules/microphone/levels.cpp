#include "modules/microphone/levels.hpp"

#include <cmath>

namespace korvex::microphone {

void accumulate_level(const LevelCells& cells, std::span<const float> block) {
  if (block.empty()) return;
  // The sums are formed before any lock: the capture thread holds a cell only for the update.
  float block_peak = 0.0f;
  double block_energy = 0.0;
  for (float sample : block) {
    const float magnitude = std::fabs(sample);
    if (magnitude > block_peak) block_peak = magnitude;
    const double wide = sample;
    block_energy += wide * wide;
  }
  if (auto peak = cells.peak->lock()) {
    if (block_peak > **peak) **peak = block_peak;
  }
  if (auto energy = cells.energy->lock()) {
    (*energy)->sum += block_energy;
    (*energy)->count += block.size();
  }
}

void count_block(const BlockCounter& counter, std::span<const float> block) {
  if (block.empty()) return;
  if (auto count = counter->lock()) **count += 1;
}

}  // namespace korvex::microphone
