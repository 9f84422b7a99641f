/*
 * One process-wide environment sits behind a mutex, and callers receive copies of it. The shared
 * pointers in a copy keep host, consent source and clock alive even when the environment is
 * replaced during a recording.
 */
#include "modules/microphone/microphone_environment.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace korvex::microphone {
namespace {

std::mutex environment_mutex;

std::optional<MicrophoneEnvironment>& current() {
  static std::optional<MicrophoneEnvironment> environment;
  return environment;
}

// Must be called with `environment_mutex` held, since it takes no lock itself and returns a
// reference into the shared slot.
MicrophoneEnvironment& current_or_process() {
  auto& environment = current();
  if (!environment)
    environment = MicrophoneEnvironment{platform::audio::process_host(), std::make_shared<platform::GrantedConsent>(),
                                        platform::steady_pacing_clock()};
  return *environment;
}

}  // namespace

MicrophoneEnvironment microphone_environment() {
  std::lock_guard lock(environment_mutex);
  return current_or_process();
}

MicrophoneEnvironment replace_microphone_environment(MicrophoneEnvironment replacement) {
  std::lock_guard lock(environment_mutex);
  return std::exchange(current_or_process(), std::move(replacement));
}

}  // namespace korvex::microphone
