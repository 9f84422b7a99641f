#pragma once
// The dictation's side of capture: each block mixed to mono and sent over an
// unbounded channel to the dictation thread. Sending never blocks; a block
// whose receiver is gone is dropped without a word.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace korvex::spracherkennung {

using MonoBlock = std::vector<float>;

// Groups of `channels` samples become one sample each: summed in order from
// negative zero and divided by the channel count, also for a shorter last group.
MonoBlock mix_to_mono(std::span<const float> samples, std::uint16_t channels);

namespace channel_detail {
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<MonoBlock> blocks;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace channel_detail

class BlockSender {
 public:
  explicit BlockSender(std::shared_ptr<channel_detail::Shared> shared) : shared_(std::move(shared)) {}
  BlockSender(BlockSender&&) noexcept = default;
  BlockSender& operator=(BlockSender&&) noexcept = delete;
  BlockSender(const BlockSender&) = delete;
  ~BlockSender();
  // False (and the block dropped) when the receiver is gone.
  bool send(MonoBlock block) const;

 private:
  std::shared_ptr<channel_detail::Shared> shared_;
};

class BlockReceiver {
 public:
  explicit BlockReceiver(std::shared_ptr<channel_detail::Shared> shared) : shared_(std::move(shared)) {}
  BlockReceiver(BlockReceiver&&) noexcept = default;
  BlockReceiver& operator=(BlockReceiver&&) noexcept = delete;
  BlockReceiver(const BlockReceiver&) = delete;
  ~BlockReceiver();
  // The next block, waiting for it; nothing once the sender is gone and all is read.
  std::optional<MonoBlock> receive() const;
  // The next block if one is waiting.
  std::optional<MonoBlock> try_receive() const;
  // The next block, waiting at most `wait` for it.
  struct Timed {
    std::optional<MonoBlock> block;
    bool closed = false;  // nothing waiting and the sender gone
  };
  Timed receive_for(std::chrono::milliseconds wait) const;
  // Whether the sending end is gone.
  bool sender_gone() const;

 private:
  std::shared_ptr<channel_detail::Shared> shared_;
};

std::pair<BlockSender, BlockReceiver> make_block_channel();

// The capture handler of a dictation stream: mixes with the channel count
// known when the stream was built and sends.
void push_mono_block(const BlockSender& sender, std::uint16_t channels, std::span<const float> block);

}  // namespace korvex::spracherkennung
