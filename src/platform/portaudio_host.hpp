#pragma once
// The system's audio input through PortAudio's default host API. PortAudio is
// opened on the first question about devices, never at start-up. A machine
// without sound hardware answers no default device and an empty list.
#include <memory>
#include <mutex>

#include "platform/audio_input.hpp"

namespace korvex::platform::audio {

class PortAudioSession;

class PortAudioHost final : public Host {
 public:
  std::shared_ptr<Device> default_input_device() override;
  std::expected<std::vector<std::shared_ptr<Device>>, std::string> input_devices() override;

 private:
  std::expected<std::shared_ptr<PortAudioSession>, std::string> session();

  std::mutex mutex_;
  std::shared_ptr<PortAudioSession> session_;
};

}  // namespace korvex::platform::audio
