// The dictation channel's bounded wait: a block, nothing within the wait, or
// the end once the sender is gone and everything is read.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "modules/spracherkennung/mono_block.hpp"
#include "platform/utf8_text.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

TEST(BlockChannelWait, ABlockNothingAndTheEnd) {
  auto [sender, receiver] = spracherkennung::make_block_channel();
  auto nothing = receiver.receive_for(1ms);
  EXPECT_FALSE(nothing.block);
  EXPECT_FALSE(nothing.closed);
  ASSERT_TRUE(sender.send({0.5f, 0.25f}));
  auto got = receiver.receive_for(1ms);
  ASSERT_TRUE(got.block);
  EXPECT_EQ(*got.block, (std::vector<float>{0.5f, 0.25f}));
  {
    auto last = std::move(sender);
    ASSERT_TRUE(last.send({1.0f}));
  }
  // Still read after the sender went, then the end.
  auto after = receiver.receive_for(1ms);
  ASSERT_TRUE(after.block);
  EXPECT_FALSE(after.closed);
  auto end = receiver.receive_for(1ms);
  EXPECT_FALSE(end.block);
  EXPECT_TRUE(end.closed);
}

TEST(BlockChannelWait, AWaitingReceiverWakesForABlockSentMeanwhile) {
  auto [sender, receiver] = spracherkennung::make_block_channel();
  std::thread later([&] { (void)sender.send({0.125f}); });
  auto got = receiver.receive_for(30s);
  later.join();
  ASSERT_TRUE(got.block);
  EXPECT_EQ(got.block->at(0), 0.125f);
}

TEST(LetterOrNumber, LettersAndNumbersOfAnyScript) {
  const std::pair<char32_t, bool> cases[] = {
      {U'a', true},  {U'Ä', true},  {U'é', true},   {U'ж', true},  {U'中', true}, {U'5', true},
      {U'٣', true},  {U'Ⅻ', true},  {U'²', true},   {U'.', false}, {U' ', false}, {U'-', false},
      {U'·', false}, {U'€', false}, {U'\0', false},
  };
  for (auto [c, want] : cases) EXPECT_EQ(platform::is_letter_or_number(c), want) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace korvex
