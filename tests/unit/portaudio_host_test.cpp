// The real PortAudio on a machine without sound hardware: an empty device
// list and no default device are answers, not failures, and both commands
// say so.
#include <gtest/gtest.h>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "platform/portaudio_host.hpp"
#include "support/dispatch_call.hpp"
#include "support/manual_pacing_clock.hpp"
#include "support/microphone_guard.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

// The list must succeed even when it is empty. On a machine with an input device the rest proves
// nothing, so the test is skipped there.
TEST(PortAudioHost, WithoutHardwareTheListIsEmptyAndThereIsNoDefault) {
  platform::audio::PortAudioHost host;
  auto devices = host.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  if (!devices->empty()) GTEST_SKIP() << "this machine has an input device";
  EXPECT_EQ(host.default_input_device(), nullptr);
}

TEST(PortAudioHost, BothCommandsAnswerNoDevice) {
  auto host = std::make_shared<platform::audio::PortAudioHost>();
  // A failed enumeration skips the test too, not just a list with devices in it.
  if (auto devices = host->input_devices(); !devices || !devices->empty()) GTEST_SKIP() << "this machine has an input device";
  auto clock = std::make_shared<test::ManualPacingClock>();
  // The test keeps its own pointer to the clock so that it can read the slept time after both
  // commands have run.
  test::MicrophoneGuard guard({host, std::make_shared<platform::GrantedConsent>(), clock});
  test::TestApp t;
  for (const char* command : {"test_microphone", "diagnose_microphone"}) {
    test::Call call(command, nlohmann::json::object());
    // The call goes through the registry and dispatcher, so the registration and the JSON form of
    // the answer are tested along with the command.
    ASSERT_TRUE(dispatch(command_registry(), t.app, call.invocation));
    auto answer = call.wait();
    ASSERT_TRUE(answer && answer->ok);
    const auto value = nlohmann::json::parse(answer->json);
    EXPECT_EQ(value["status"], "no_device") << command;
    EXPECT_EQ(value["device_name"], nullptr) << command;
  }
  // Neither command may wait for a recording when there is no device to record from.
  EXPECT_EQ(clock->slept(), std::chrono::seconds(0));
}

}  // namespace
}  // namespace korvex
