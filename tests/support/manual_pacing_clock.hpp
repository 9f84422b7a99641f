#pragma once
// A pacing clock that moves only when slept on: a recording's wait moves it at
// once and wakes the capture threads whose deadlines it passes.
#include <condition_variable>
#include <mutex>

#include "platform/pacing_clock.hpp"

namespace korvex::test {

class ManualPacingClock final : public platform::PacingClock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(duration length) override {
    {
      std::lock_guard lock(mutex_);
      now_ += length;
      slept_ += length;
    }
    moved_.notify_all();
  }
  void wait_until(std::stop_token stop, time_point deadline) override {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, stop, [&] { return now_ >= deadline; });
  }
  // The time slept on it so far.
  duration slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any moved_;
  time_point now_{};
  duration slept_{};
};

}  // namespace korvex::test
