/*
 * Paces by std::chrono::steady_clock and hands its callers one shared clock object.
 */
#include "platform/pacing_clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvex::platform {

PacingClock::time_point SteadyPacingClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyPacingClock::sleep_for(duration length) { std::this_thread::sleep_for(length); }

void SteadyPacingClock::wait_until(std::stop_token stop, time_point deadline) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate stays false and nothing notifies, so only the deadline or a stop request ends
  // the wait; spurious wake-ups resume it.
  woken.wait_until(lock, stop, deadline, [] { return false; });
}

std::shared_ptr<PacingClock> steady_pacing_clock() {
  static const auto clock = std::make_shared<SteadyPacingClock>();
  return clock;
}

}  // namespace korvex::platform
