/*
 * Mixes interleaved samples to mono and hands the blocks from one thread to another through a
 * queue. Both ends hold the same shared state, whose mutex guards the queue and the two alive
 * flags. Each destructor clears its own flag, which is how the other end learns that it is gone.
 */
#include "modules/spracherkennung/mono_block.hpp"

namespace korvex::spracherkennung {

MonoBlock mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  MonoBlock mono;
  if (channels == 0) return mono;
  const float divisor = static_cast<float>(channels);
  // Rounded up for a short last group: 5 samples in 2 channels give 3 values, the last being the
  // fifth sample divided by 2.
  mono.reserve((samples.size() + channels - 1) / channels);
  for (std::size_t at = 0; at < samples.size(); at += channels) {
    // Adding to negative zero leaves every sample unchanged, while a start at +0 would turn a
    // group of negative zeros positive.
    float sum = -0.0f;
    for (std::size_t i = at; i < at + channels && i < samples.size(); ++i) sum += samples[i];
    mono.push_back(sum / divisor);
  }
  return mono;
}

BlockSender::~BlockSender() {
  // Empty after a move; only the object that now holds the state may report the end.
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    // Changed under the lock, so a receiver between its test and its sleep cannot miss the
    // wake-up.
    shared_->sender_alive = false;
  }
  shared_->ready.notify_all();
}

bool BlockSender::send(MonoBlock block) const {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return false;
    shared_->blocks.push_back(std::move(block));
  }
  shared_->ready.notify_one();
  return true;
}

BlockReceiver::~BlockReceiver() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->receiver_alive = false;
  // Frees what nobody will read, even if the sender lives on and keeps the shared state.
  shared_->blocks.clear();
}

std::optional<MonoBlock> BlockReceiver::receive() const {
  std::unique_lock lock(shared_->mutex);
  shared_->ready.wait(lock, [&] { return !shared_->blocks.empty() || !shared_->sender_alive; });
  // Empty after the wait means the sender is gone; blocks queued before that are still delivered
  // first.
  if (shared_->blocks.empty()) return std::nullopt;
  MonoBlock block = std::move(shared_->blocks.front());
  shared_->blocks.pop_front();
  return block;
}

std::optional<MonoBlock> BlockReceiver::try_receive() const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->blocks.empty()) return std::nullopt;
  MonoBlock block = std::move(shared_->blocks.front());
  shared_->blocks.pop_front();
  return block;
}

BlockReceiver::Timed BlockReceiver::receive_for(std::chrono::milliseconds wait) const {
  std::unique_lock lock(shared_->mutex);
  shared_->ready.wait_for(lock, wait, [&] { return !shared_->blocks.empty() || !shared_->sender_alive; });
  // A plain timeout gives no block and closed = false, so the caller can tell it from the end.
  if (shared_->blocks.empty()) return Timed{std::nullopt, !shared_->sender_alive};
  MonoBlock block = std::move(shared_->blocks.front());
  shared_->blocks.pop_front();
  return Timed{std::move(block), false};
}

// Blocks may still be queued when this is true.
bool BlockReceiver::sender_gone() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->sender_alive;
}

std::pair<BlockSender, BlockReceiver> make_block_channel() {
  auto shared = std::make_shared<channel_detail::Shared>();
  return {BlockSender(shared), BlockReceiver(shared)};
}

void push_mono_block(const BlockSender& sender, std::uint16_t channels, std::span<const float> block) {
  (void)sender.send(mix_to_mono(block, channels));
}

}  // namespace korvex::spracherkennung
