/*
 * Checks when PoisonMutex turns unusable and that it still excludes other threads. lock() gives
 * either a guard, through which the value is reached, or an error text. A guard released because
 * its holder throws poisons the mutex; one released normally does not.
 */
#include "app/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace korvex {
namespace {

TEST(PoisonMutex, HolderThatThrowsPoisonsForEveryLaterLock) {
  PoisonMutex<int> m(1);
  EXPECT_THROW(
      {
        auto g = m.lock();
        ASSERT_TRUE(g);
        **g = 2;
        throw std::runtime_error("mitten im Schreiben");
      },
      std::runtime_error);
  EXPECT_TRUE(m.is_poisoned());
  // Asked twice, because a refusal must not clear the state.
  for (int i = 0; i < 2; ++i) {
    auto again = m.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
  // The lock itself is free again: another thread is refused, not blocked.
  std::thread([&] { EXPECT_FALSE(m.lock()); }).join();
}

TEST(PoisonMutex, ExceptionsHandledInsideOrAlreadyInFlightDoNotPoison) {
  PoisonMutex<int> m(0);
  {
    auto g = m.lock();
    try {
      throw std::runtime_error("abgefangen");
    } catch (const std::exception&) {
    }
    **g = 5;
  }
  // A guard taken during unwinding (e.g. in a destructor) and released normally.
  try {
    // t is destroyed while the exception below unwinds the block, so its guard is taken and
    // released with an exception already in flight. Merely asking whether one is in flight would
    // poison here by mistake.
    struct TakesLockWhileUnwinding {
      PoisonMutex<int>& m;
      ~TakesLockWhileUnwinding() { auto g = m.lock(); }
    } t{m};
    throw std::runtime_error("außerhalb");
  } catch (const std::exception&) {
  }
  auto g = m.lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, 5);
  EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, SerialisesHolders) {
  PoisonMutex<long> m(0);
  std::thread threads[8];
  for (auto& t : threads)
    t = std::thread([&] {
      // The temporary guard lives until the end of the full expression, so the increment happens
      // under the lock. Eight threads with 10000 rounds each give 80000; a lost update would lower
      // the sum.
      for (int i = 0; i < 10000; ++i) ++*m.lock().value();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(**m.lock(), 80000);
}

}  // namespace
}  // namespace korvex
