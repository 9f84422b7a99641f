// The rows of the microphone test and diagnosis that a WAV file cannot
// produce: devices without a default, unreadable names, a failed
// enumeration, a refused start and a configuration refused on second asking.
// The host here is a stand-in for the audio layer's interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/microphone/microphone_diagnosis.hpp"
#include "modules/microphone/microphone_test.hpp"
#include "support/manual_pacing_clock.hpp"

namespace korvex {
namespace {

using platform::audio::InputConfig;
using platform::audio::SampleFormat;

// Opening this stream succeeds and starting it fails, so the fault shows up at play(). The text is
// what the tests expect to find again in the action field.
class RefusingStream final : public platform::audio::Stream {
 public:
  std::expected<void, std::string> play() override { return std::unexpected(std::string("Gerät antwortet nicht")); }
};

class StandInDevice final : public platform::audio::Device {
 public:
  // configs_granted is how many times the default configuration can be read before the device
  // refuses. The default of 100 keeps that refusal out of tests that don't ask for it.
  explicit StandInDevice(std::optional<std::string> name, int configs_granted = 100)
      : name_(std::move(name)), configs_left_(configs_granted) {}
  std::expected<std::string, std::string> name() const override {
    if (!name_) return std::unexpected(std::string("Name nicht lesbar"));
    return *name_;
  }
  std::expected<std::unique_ptr<platform::audio::Stream>, std::string> build_input_stream(
      const InputConfig&, platform::audio::DataHandler, platform::audio::ErrorHandler) const override {
    return std::make_unique<RefusingStream>();
  }

 protected:
  std::expected<InputConfig, std::string> read_default_input_config() const override {
    // The count is compared before it is lowered. With a budget of 1 the first read sees 1 and is
    // granted, the second sees 0 and is refused, and so is each later one.
    if (configs_left_-- <= 0) return std::unexpected(std::string("Gerät belegt"));
    return InputConfig{1, 48000, SampleFormat::F32};
  }

 private:
  std::optional<std::string> name_;
  // Mutable because the read that uses up the budget is a const method.
  mutable int configs_left_;
};

class StandInHost final : public platform::audio::Host {
 public:
  std::shared_ptr<platform::audio::Device> default_device;
  // Starts as a successful but empty list. A test can assign devices or an unexpected text, which
  // keeps "nothing there" apart from "could not look".
  std::expected<std::vector<std::shared_ptr<platform::audio::Device>>, std::string> listed =
      std::vector<std::shared_ptr<platform::audio::Device>>{};
  // A null pointer stands for a host without a default device, which is the state a test starts
  // in.
  std::shared_ptr<platform::audio::Device> default_input_device() override { return default_device; }
  std::expected<std::vector<std::shared_ptr<platform::audio::Device>>, std::string> input_devices() override {
    return listed;
  }
};

// Each test gets a fresh fixture. The environment shares ownership of the same host object, so
// changes made through host reach the code under test. host must stay declared before environment,
// whose initialiser reads it.
struct MicrophoneRows : ::testing::Test {
  std::shared_ptr<StandInHost> host = std::make_shared<StandInHost>();
  microphone::MicrophoneEnvironment environment{host, std::make_shared<platform::GrantedConsent>(),
                                                std::make_shared<test::ManualPacingClock>()};
};

TEST_F(MicrophoneRows, DevicesWithoutADefaultAreNoDeviceWithTheList) {
  host->listed = std::vector<std::shared_ptr<platform::audio::Device>>{
      std::make_shared<StandInDevice>("Headset"), std::make_shared<StandInDevice>(std::nullopt),
      std::make_shared<StandInDevice>("Webcam")};
  const auto answer = microphone::diagnose_microphone(environment, std::nullopt);
  EXPECT_EQ(answer.status, "no_device");
  EXPECT_EQ(answer.device_name, std::nullopt);
  EXPECT_EQ(answer.devices, (std::vector<std::string>{"Headset", "Webcam"})) << "an unreadable name is left out";
}

TEST_F(MicrophoneRows, AnUnreadableNameWithoutOtherDevicesIsNoDevice) {
  host->default_device = std::make_shared<StandInDevice>(std::nullopt);
  EXPECT_EQ(microphone::diagnose_microphone(environment, std::nullopt).status, "no_device");
}

// One readable entry in the list is what separates this from the previous row: the run goes on
// under a substitute name and gets as far as the stream that refuses to start, hence in_use.
TEST_F(MicrophoneRows, AnUnreadableNameWithOtherDevicesGoesOnAsUnbekannt) {
  host->default_device = std::make_shared<StandInDevice>(std::nullopt);
  host->listed = std::vector<std::shared_ptr<platform::audio::Device>>{std::make_shared<StandInDevice>("Headset")};
  const auto answer = microphone::diagnose_microphone(environment, std::nullopt);
  EXPECT_EQ(answer.device_name, "Unbekannt");
  EXPECT_EQ(answer.status, "in_use");
  EXPECT_EQ(microphone::test_microphone(environment, std::nullopt).device_name, "Unbekannt");
}

TEST_F(MicrophoneRows, AFailedEnumerationOnlyEmptiesTheList) {
  host->default_device = std::make_shared<StandInDevice>("Headset");
  // The enumeration error appears nowhere in the expected answer; the name still comes from the
  // default device, which is asked separately.
  host->listed = std::unexpected(std::string("Aufzählung fehlgeschlagen"));
  const auto answer = microphone::diagnose_microphone(environment, std::nullopt);
  EXPECT_TRUE(answer.devices.empty());
  EXPECT_EQ(answer.device_name, "Headset");
}

TEST_F(MicrophoneRows, ARefusedStartIsInUse) {
  host->default_device = std::make_shared<StandInDevice>("Headset");
  // The test hands the stream's error on unchanged as the action, while the diagnosis below puts
  // it in brackets inside a longer sentence, so that check searches instead of comparing.
  const auto tested = microphone::test_microphone(environment, std::nullopt);
  EXPECT_EQ(tested.status, "in_use");
  EXPECT_EQ(tested.message, "Das Mikrofon ließ sich nicht starten.");
  EXPECT_EQ(tested.action, "Gerät antwortet nicht");
  EXPECT_EQ(tested.message_key, "m_open_failed");
  const auto diagnosed = microphone::diagnose_microphone(environment, std::nullopt);
  EXPECT_EQ(diagnosed.status, "in_use");
  EXPECT_EQ(diagnosed.config, "48000 Hz · 1 ch · F32");
  EXPECT_NE(diagnosed.action->find("(Gerät antwortet nicht)"), std::string::npos) << *diagnosed.action;
}

TEST_F(MicrophoneRows, AConfigurationRefusedOnSecondAskingIsInUse) {
  // The single grant pays for the config line, and the next read fails. The bracketed text shows
  // which step stopped the run: "Gerät belegt" comes from the configuration, whereas a refused
  // start would say "Gerät antwortet nicht".
  host->default_device = std::make_shared<StandInDevice>("Headset", 1);
  const auto answer = microphone::diagnose_microphone(environment, std::nullopt);
  EXPECT_EQ(answer.status, "in_use");
  EXPECT_EQ(answer.config, "48000 Hz · 1 ch · F32");
  EXPECT_NE(answer.action->find("(Gerät belegt)"), std::string::npos) << *answer.action;
}

}  // namespace
}  // namespace korvex
