#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "app/runtime.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

using test::eventually;

// In every test the state a task touches is declared before the runtime: the
// runtime goes first at the end and stops its tasks, which run every
// millisecond and would otherwise write into state already gone.

TEST(BackgroundTask, FirstPassAfterTheFirstWaitAndPassesNeverOverlap) {
  std::atomic<int> passes{0}, running{0}, overlaps{0};
  const auto started = std::chrono::steady_clock::now();
  std::atomic<long long> first_pass_after_ms{-1};
  Runtime runtime(4);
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

// The first wait is short and the pause a pass returns long, so a chain that
// rearmed with its first wait would run the second pass far too early. The
// bounds are lower ones only: a loaded machine can make the gaps longer, never
// shorter.
TEST(BackgroundTask, PauseBetweenPassesComesFromThePassNotFromTheFirstWait) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> at;
  Runtime runtime(2);
  start_background_task(runtime, "pausiert", 1ms, [&] {
    std::lock_guard lock(mutex);
    at.push_back(std::chrono::steady_clock::now());
    return Pause(at.size() == 1 ? 400 : 1);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return at.size() >= 3;
  }));
  std::lock_guard lock(mutex);
  EXPECT_GE(at[1] - at[0], 400ms);
}

// A pass that throws has no pause to give: the task goes on after its first
// wait, not after the pause of the pass before.
TEST(BackgroundTask, AThrowingPassDoesNotEndTheTaskAndWaitsTheFirstWaitAgain) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> at;
  Runtime runtime(2);
  start_background_task(runtime, "wechselnd", 400ms, [&]() -> Pause {
    std::lock_guard lock(mutex);
    at.push_back(std::chrono::steady_clock::now());
    if (at.size() == 2) throw std::runtime_error("Durchlauf gescheitert");
    return Pause(1);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return at.size() >= 4;
  }));
  std::lock_guard lock(mutex);
  EXPECT_GE(at[2] - at[1], 400ms);  // after the throw: the first wait
}

TEST(BackgroundTask, SlowTaskDoesNotDelayAnother) {
  std::atomic<int> fast{0};
  std::atomic<bool> release{false};
  Runtime runtime(4);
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

// Workers are started only when work waits and no started one is free, and
// never more than the pool's size.
TEST(WorkerPool, StartsThreadsOnlyForWorkThatWaitsUpToItsSize) {
  std::atomic<int> done{0};
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  Runtime runtime(3);
  // After the runtime, so it goes before it: also when an assertion returns
  // early, the waiting work ends and the runtime's join does not hang.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } released{release};
  auto& pool = runtime.workers();
  EXPECT_EQ(pool.threads_started(), 0u);

  for (int i = 0; i < 5; ++i) {
    runtime.spawn([&] { done++; });
    ASSERT_TRUE(eventually([&] { return done == i + 1 && pool.threads_idle() == pool.threads_started(); }));
  }
  EXPECT_EQ(pool.threads_started(), 1u);  // one after another: one thread served them all

  for (int i = 0; i < 5; ++i)
    runtime.spawn([&] {
      running++;
      while (!release) std::this_thread::sleep_for(1ms);
      running--;
    });
  ASSERT_TRUE(eventually([&] { return running == 3; }));
  EXPECT_EQ(pool.threads_started(), 3u);
  release = true;
  EXPECT_TRUE(eventually([&] { return running == 0 && pool.threads_started() == 3u; }));
}

}  // namespace
}  // namespace korvex
