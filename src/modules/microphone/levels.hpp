#pragma once
// What the capture thread leaves for the microphone test and diagnosis: peak
// and energy of all samples, or only the number of blocks. Each cell has its
// own lock, held for one update or one read; a poisoned cell is skipped.
#include <cstdint>
#include <memory>
#include <span>

#include "app/poison_mutex.hpp"

namespace korvex::microphone {

struct Energy {
  double sum = 0.0;         // of the squared samples
  std::uint64_t count = 0;  // samples, not frames
};

struct LevelCells {
  std::shared_ptr<PoisonMutex<float>> peak = std::make_shared<PoisonMutex<float>>(0.0f);
  std::shared_ptr<PoisonMutex<Energy>> energy = std::make_shared<PoisonMutex<Energy>>(Energy{});
};

using BlockCounter = std::shared_ptr<PoisonMutex<std::uint32_t>>;
inline BlockCounter make_block_counter() { return std::make_shared<PoisonMutex<std::uint32_t>>(0u); }

// Adds an interleaved block (all channels) to the cells; NaN never becomes the peak.
void accumulate_level(const LevelCells& cells, std::span<const float> block);

// Counts a non-empty block; the values are not looked at.
void count_block(const BlockCounter& counter, std::span<const float> block);

namespace level_detail {
// One block's largest magnitude and sum of squares, by whichever of the
// ways below the processor allows; each way gives the same answer.
struct BlockLevel {
  float peak = 0.0f;
  double energy = 0.0;
};
BlockLevel measure(std::span<const float> block);
BlockLevel measure_sse2(std::span<const float> block);
#if defined(__x86_64__)
BlockLevel measure_avx2(std::span<const float> block);
#endif
}  // namespace level_detail

}  // namespace korvex::microphone
