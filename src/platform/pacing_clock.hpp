#pragma once
// The time a recording waits and a capture thread paces itself by. The
// process uses the steady clock; tests hand in one they move themselves.
#include <chrono>
#include <memory>
#include <stop_token>

namespace korvex::platform {

class PacingClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~PacingClock() = default;
  virtual time_point now() const = 0;
  // Pauses the calling thread for `length` of this clock's time.
  virtual void sleep_for(duration length) = 0;
  // Waits until this clock reaches `deadline` or a stop is requested.
  virtual void wait_until(std::stop_token stop, time_point deadline) = 0;
};

// Real time.
class SteadyPacingClock final : public PacingClock {
 public:
  time_point now() const override;
  void sleep_for(duration length) override;
  void wait_until(std::stop_token stop, time_point deadline) override;
};

// The process's clock, shared by everyone who paces by real time.
std::shared_ptr<PacingClock> steady_pacing_clock();

}  // namespace korvex::platform
