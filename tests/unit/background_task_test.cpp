#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.hpp"
#include "app/runtime.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

using test::eventually;

TEST(BackgroundTask, FirstPassAfterTheFirstWaitAndPassesNeverOverlap) {
  Runtime runtime(4);
  std::atomic<int> passes{0}, running{0}, overlaps{0};
  const auto started = std::chrono::steady_clock::now();
  std::atomic<long long> first_pass_after_ms{-1};
  start_background_task(runtime, "probe", 300ms, [&] {
    if (running.fetch_add(1) != 0) overlaps++;
    if (passes == 0)
      first_pass_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(30ms);  // longer than the pause: a timer that did not wait for the pass would overlap
    passes++;
    running--;
    return Pause(1);
  });
  EXPECT_EQ(passes.load(), 0);
  ASSERT_TRUE(eventually([&] { return passes >= 5; }));
  EXPECT_GE(first_pass_after_ms.load(), 300);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(BackgroundTask, PauseComesFromThePassAndAThrowingPassDoesNotEndTheTask) {
  Runtime runtime(2);
  std::atomic<int> passes{0};
  start_background_task(runtime, "wechselnd", 1ms, [&]() -> Pause {
    if (passes++ % 2 == 0) throw std::runtime_error("Durchlauf gescheitert");
    return Pause(1);
  });
  EXPECT_TRUE(eventually([&] { return passes >= 6; }));
}

TEST(BackgroundTask, SlowTaskDoesNotDelayAnother) {
  Runtime runtime(4);
  std::atomic<int> fast{0};
  std::atomic<bool> release{false};
  start_background_task(runtime, "langsam", 1ms, [&] {
    while (!release) std::this_thread::sleep_for(1ms);
    return Pause(1000);
  });
  start_background_task(runtime, "schnell", 1ms, [&] {
    fast++;
    return Pause(1);
  });
  EXPECT_TRUE(eventually([&] { return fast >= 20; }));
  release = true;
}

}  // namespace
}  // namespace korvex
