#pragma once
// Puts a microphone environment of the test's in place while it lives.
#include "modules/microphone/microphone_environment.hpp"

namespace korvex::test {

class MicrophoneGuard {
 public:
  explicit MicrophoneGuard(microphone::MicrophoneEnvironment environment)
      : previous_(microphone::replace_microphone_environment(std::move(environment))) {}
  ~MicrophoneGuard() { microphone::replace_microphone_environment(std::move(previous_)); }
  MicrophoneGuard(const MicrophoneGuard&) = delete;
  MicrophoneGuard& operator=(const MicrophoneGuard&) = delete;

 private:
  microphone::MicrophoneEnvironment previous_;
};

}  // namespace korvex::test
