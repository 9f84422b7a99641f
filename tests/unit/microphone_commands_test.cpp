// The microphone test and diagnosis through the dispatcher, with WAV files as
// the microphone, a clock the recording moves and a consent source of the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "modules/microphone/microphone_test.hpp"
#include "platform/wav_host.hpp"
#include "support/dispatch_call.hpp"
#include "support/manual_pacing_clock.hpp"
#include "support/microphone_guard.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/wav_file.hpp"

namespace korvex {
namespace {

using nlohmann::ordered_json;
using platform::audio::SampleFormat;
using namespace std::chrono_literals;

// Answers each hive from a table and remembers which hives were asked.
class TableConsent final : public platform::ConsentSource {
 public:
  explicit TableConsent(std::map<std::string, std::optional<std::string>> outputs) : outputs_(std::move(outputs)) {}
  std::optional<std::string> query(std::string_view hive) override {
    asked.emplace_back(hive);
    auto found = outputs_.find(std::string(hive));
    return found == outputs_.end() ? std::optional<std::string>("") : found->second;
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::optional<std::string>> outputs_;
};

struct MicrophoneCommands : ::testing::Test {
  test::TestApp t;
  test::TempDir dir;
  std::shared_ptr<test::ManualPacingClock> clock = std::make_shared<test::ManualPacingClock>();
  std::shared_ptr<TableConsent> consent = std::make_shared<TableConsent>(std::map<std::string, std::optional<std::string>>{});
  std::optional<test::MicrophoneGuard> guard;

  // The microphone is this WAV file from now on.
  void use_wav(const std::string& name) {
    guard.reset();
    guard.emplace(microphone::MicrophoneEnvironment{std::make_shared<platform::audio::WavHost>(dir.path() / name, clock),
                                                    consent, clock});
  }
  std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

  ordered_json call(const std::string& command, const nlohmann::json& payload) {
    test::Call c(command, payload);
    EXPECT_TRUE(dispatch(command_registry(), t.app, c.invocation));
    auto answer = c.wait();
    if (!answer) return nullptr;
    EXPECT_TRUE(answer->ok) << answer->json;
    return ordered_json::parse(answer->json);
  }
};

const char* const kLowSignalAction =
    "Eingangslautstärke in den Sound-Einstellungen anheben, Stummschalter am Gerät prüfen und beim Test sprechen.";

TEST_F(MicrophoneCommands, RecordingTimeFollowsSeconds) {
  test::write_wav(file("ton.wav"), SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  use_wav("ton.wav");
  struct Case {
    nlohmann::json payload;
    std::chrono::seconds slept;
  };
  const Case cases[] = {{nlohmann::json::object(), 3s},
                        {{{"seconds", nullptr}}, 3s},
                        {{{"seconds", 0}}, 1s},
                        {{{"seconds", 7}}, 7s},
                        {{{"seconds", 60}}, 10s}};
  auto before = clock->slept();
  for (const auto& c : cases) {
    auto answer = call("test_microphone", c.payload);
    EXPECT_EQ(answer["status"], "ok") << answer.dump();
    EXPECT_EQ(clock->slept() - before, c.slept) << c.payload.dump();
    before = clock->slept();
  }
}

TEST_F(MicrophoneCommands, OnlyTheBlocksOfTheRecordingTimeCount) {
  // 0.5 for the first second, then four seconds of silence.
  auto samples = test::constant_samples(0.5, 1, 16000, 1.0);
  samples.resize(16000 * 5, 0.0);
  test::write_wav(file("kurz.wav"), SampleFormat::F32, 1, 16000, samples);
  use_wav("kurz.wav");
  EXPECT_EQ(call("test_microphone", {{"seconds", 0}})["rms"], 0.5);
  const auto three = call("test_microphone", {{"seconds", 3}});
  EXPECT_EQ(three["rms"].get<float>(), static_cast<float>(std::sqrt(0.25 / 3)));
}

TEST_F(MicrophoneCommands, SilenceIsLowSignal) {
  test::write_wav(file("still.wav"), SampleFormat::I16, 1, 44100, test::constant_samples(0.0, 1, 44100, 2.0));
  use_wav("still.wav");
  EXPECT_EQ(call("test_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "low_signal"},
                          {"device_name", "WAV: still.wav"},
                          {"peak", 0.0},
                          {"rms", 0.0},
                          {"message", "Mikrofon erkannt, aber kein Signal."},
                          {"action", kLowSignalAction},
                          {"message_key", "m_low_signal"},
                          {"action_key", "a_raise_level"}})
                .dump());
}

TEST_F(MicrophoneCommands, AHighPeakWithLowEnergyIsLowSignal) {
  // One sample at 0.5 among 3 s of a quiet 0.0027: rms about 0.003.
  auto samples = test::constant_samples(0.0027, 1, 48000, 3.0);
  samples[100] = 0.5;
  test::write_wav(file("knack.wav"), SampleFormat::F32, 1, 48000, samples);
  use_wav("knack.wav");
  const auto answer = call("test_microphone", nlohmann::json::object());
  EXPECT_EQ(answer["status"], "low_signal");
  EXPECT_EQ(answer["peak"], 0.5);
  EXPECT_NEAR(answer["rms"].get<double>(), 0.003, 0.0001);
}

TEST_F(MicrophoneCommands, PeakExactlyAtTheThresholdIsOkAndWrittenShortest) {
  test::write_wav(file("grenze.wav"), SampleFormat::F32, 1, 16000, test::constant_samples(0.05, 1, 16000, 3.0));
  use_wav("grenze.wav");
  const auto answer = call("test_microphone", nlohmann::json::object());
  EXPECT_EQ(answer.dump(), ordered_json({{"status", "ok"},
                                         {"device_name", "WAV: grenze.wav"},
                                         {"peak", 0.05},
                                         {"rms", 0.05},
                                         {"message", "Signal empfangen."},
                                         {"action", nullptr},
                                         {"message_key", "m_signal"},
                                         {"action_key", nullptr}})
                               .dump());
  EXPECT_NE(answer.dump().find("\"peak\":0.05,"), std::string::npos) << answer.dump();
}

TEST_F(MicrophoneCommands, StereoCountsBothChannels) {
  // Left silent, right at 0.5: a mono mix would show 0.25.
  std::vector<double> samples;
  for (int i = 0; i < 48000 * 3; ++i) {
    samples.push_back(0.0);
    samples.push_back(0.5);
  }
  test::write_wav(file("stereo.wav"), SampleFormat::F32, 2, 48000, samples);
  use_wav("stereo.wav");
  const auto answer = call("test_microphone", nlohmann::json::object());
  EXPECT_EQ(answer["peak"], 0.5);
  EXPECT_EQ(answer["rms"].get<float>(), static_cast<float>(std::sqrt(0.125)));
  EXPECT_EQ(answer["status"], "ok");
}

TEST_F(MicrophoneCommands, UnsupportedFormatIsInUseWithTheFormatText) {
  test::write_wav(file("doppelt.wav"), SampleFormat::F64, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  use_wav("doppelt.wav");
  EXPECT_EQ(call("test_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "in_use"},
                          {"device_name", "WAV: doppelt.wav"},
                          {"peak", 0.0},
                          {"rms", 0.0},
                          {"message", "Das Mikrofon ist belegt."},
                          {"action", "Eine andere Anwendung greift darauf zu. Diese schließen und erneut testen. "
                                     "(Nicht unterstütztes Abtastformat: F64)"},
                          {"message_key", "m_in_use"},
                          {"action_key", "a_in_use"}})
                .dump());
  EXPECT_EQ(clock->slept(), 0s);
}

TEST_F(MicrophoneCommands, NoDeviceAnswersNoDeviceWithANullName) {
  use_wav("fehlt.wav");
  EXPECT_EQ(call("test_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "no_device"},
                          {"device_name", nullptr},
                          {"peak", 0.0},
                          {"rms", 0.0},
                          {"message", "Kein Mikrofon erkannt."},
                          {"action", "Headset oder Mikrofon anschließen."},
                          {"message_key", "m_no_device"},
                          {"action_key", "a_connect"}})
                .dump());
}

TEST_F(MicrophoneCommands, ARateBelowTheLowestIsARefusedConfiguration) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    const char* text;
  };
  const Case cases[] = {{0, 1, "Nicht unterstützte Abtastrate: 0 Hz"},
                        {999, 1, "Nicht unterstützte Abtastrate: 999 Hz"},
                        {16000, 0, "Nicht unterstützte Kanalzahl: 0"}};
  for (const auto& c : cases) {
    test::write_wav(file("null.wav"), SampleFormat::I16, c.channels, c.rate, std::vector<double>(64, 0.5));
    use_wav("null.wav");
    const auto answer = call("test_microphone", nlohmann::json::object());
    EXPECT_EQ(answer["status"], "in_use");
    EXPECT_EQ(answer["message"], "Das Mikrofon ließ sich nicht öffnen.");
    EXPECT_EQ(answer["action"], c.text);
    EXPECT_EQ(answer["message_key"], "m_open_failed");
    EXPECT_EQ(answer["action_key"], "a_in_use");
    const auto diagnosis = call("diagnose_microphone", nlohmann::json::object());
    EXPECT_EQ(diagnosis["status"], "permission_denied");
    EXPECT_EQ(diagnosis["message"], "Zugriff auf das Mikrofon verweigert.");
    EXPECT_EQ(diagnosis["message_key"], "m_permission_denied");
    EXPECT_EQ(diagnosis["config"], nullptr);
  }
}

TEST(MicrophoneLevel, ThresholdsCompareTheFloatPeakAndTheWideRms) {
  struct Case {
    float peak;
    double rms;
    bool ok;
  };
  const Case cases[] = {
      {0.05f, 0.004, true},
      {0.5f, 0.003, false},
      {0.03f, 0.02, false},
      {std::nextafter(0.05f, 0.0f), 0.5, false},
      // rounds to 0.004f, but is below 0.004 before the rounding
      {0.5f, std::nextafter(0.004, 0.0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(microphone::signal_is_usable(c.peak, c.rms), c.ok) << c.peak << " " << c.rms;
}

const char* const kPermissionAdvice =
    "Windows: Einstellungen -> Datenschutz & Sicherheit -> Mikrofon -> Mikrofonzugriff einschalten und Korvex·Core "
    "erlauben.";

TEST_F(MicrophoneCommands, DiagnosisStopsAtTheFirstDenyingHive) {
  test::write_wav(file("ton.wav"), SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  consent = std::make_shared<TableConsent>(std::map<std::string, std::optional<std::string>>{
      {"HKLM", "\r\nHKEY_LOCAL_MACHINE\\...\\microphone\r\n    Value    REG_SZ    Deny\r\n"},
      {"HKCU", "    Value    REG_SZ    Allow\r\n"}});
  use_wav("ton.wav");
  EXPECT_EQ(call("diagnose_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "permission_denied"},
                          {"device_name", "WAV: ton.wav"},
                          {"message", "Windows sperrt das Mikrofon für dieses Gerät."},
                          {"action", kPermissionAdvice},
                          {"message_key", "m_system_blocked"},
                          {"action_key", "a_permission_windows"},
                          {"devices", {"WAV: ton.wav"}},
                          {"config", nullptr}})
                .dump());
  EXPECT_EQ(consent->asked, std::vector<std::string>{"HKLM"});
}

TEST_F(MicrophoneCommands, DiagnosisReadsDenyInAnyCase) {
  test::write_wav(file("ton.wav"), SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  consent = std::make_shared<TableConsent>(
      std::map<std::string, std::optional<std::string>>{{"HKLM", "Value REG_SZ Allow"}, {"HKCU", "Value REG_SZ dEnY"}});
  use_wav("ton.wav");
  const auto answer = call("diagnose_microphone", nlohmann::json::object());
  EXPECT_EQ(answer["status"], "permission_denied");
  EXPECT_EQ(answer["message"], "Windows sperrt den Mikrofonzugriff für Apps.");
  EXPECT_EQ(consent->asked, (std::vector<std::string>{"HKLM", "HKCU"}));
}

TEST_F(MicrophoneCommands, DiagnosisTakesAnUnstartableToolOrAMissingValueAsNoDenial) {
  test::write_wav(file("ton.wav"), SampleFormat::F32, 2, 48000, test::constant_samples(0.001, 2, 48000, 2.0));
  consent = std::make_shared<TableConsent>(std::map<std::string, std::optional<std::string>>{
      {"HKLM", std::nullopt}, {"HKCU", ""}});
  use_wav("ton.wav");
  EXPECT_EQ(call("diagnose_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "ok"},
                          {"device_name", "WAV: ton.wav"},
                          {"message", "Mikrofon einsatzbereit."},
                          {"action", nullptr},
                          {"message_key", "m_ok"},
                          {"action_key", nullptr},
                          {"devices", {"WAV: ton.wav"}},
                          {"config", "48000 Hz · 2 ch · F32"}})
                .dump());
  EXPECT_EQ(consent->asked, (std::vector<std::string>{"HKLM", "HKCU"}));
  EXPECT_EQ(clock->slept(), 1200ms);
}

TEST_F(MicrophoneCommands, DiagnosisOfASilentSourceIsNoData) {
  test::write_wav(file("leer.wav"), SampleFormat::I16, 1, 44100, {});
  use_wav("leer.wav");
  const auto answer = call("diagnose_microphone", nlohmann::json::object());
  EXPECT_EQ(answer["status"], "low_signal");
  EXPECT_EQ(answer["message"], "Mikrofon erkannt, aber es kommen keine Daten an.");
  EXPECT_EQ(answer["action"],
            "Prüfen, ob das richtige Gerät ausgewählt ist und ob ein Stummschalter am Mikrofon oder Headset aktiv ist.");
  EXPECT_EQ(answer["message_key"], "m_no_data");
  EXPECT_EQ(answer["action_key"], "a_check_mute");
  EXPECT_EQ(answer["config"], "44100 Hz · 1 ch · I16");
  EXPECT_EQ(clock->slept(), 1200ms);
}

TEST_F(MicrophoneCommands, DiagnosisOfAnUnsupportedFormatIsInUseWithConfig) {
  test::write_wav(file("doppelt.wav"), SampleFormat::F64, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  use_wav("doppelt.wav");
  const auto answer = call("diagnose_microphone", nlohmann::json::object());
  EXPECT_EQ(answer["status"], "in_use");
  EXPECT_EQ(answer["action"],
            "Eine andere Anwendung greift gerade auf das Mikrofon zu — häufig ein Besprechungs- oder Aufnahmeprogramm. "
            "Diese schließen und erneut versuchen. (Nicht unterstütztes Abtastformat: F64)");
  EXPECT_EQ(answer["message_key"], "m_in_use");
  EXPECT_EQ(answer["config"], "16000 Hz · 1 ch · F64");
}

TEST_F(MicrophoneCommands, DiagnosisWithoutADeviceIsNoDevice) {
  use_wav("fehlt.wav");
  EXPECT_EQ(call("diagnose_microphone", nlohmann::json::object()).dump(),
            ordered_json({{"status", "no_device"},
                          {"device_name", nullptr},
                          {"message", "Kein Mikrofon erkannt."},
                          {"action", "Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen."},
                          {"message_key", "m_no_device"},
                          {"action_key", "a_connect"},
                          {"devices", nlohmann::json::array()},
                          {"config", nullptr}})
                .dump());
}

TEST_F(MicrophoneCommands, FragenChangesNothing) {
  test::write_wav(file("ton.wav"), SampleFormat::I16, 1, 16000, test::constant_samples(0.5, 1, 16000, 1.0));
  use_wav("ton.wav");
  const auto absent = call("diagnose_microphone", nlohmann::json::object()).dump();
  EXPECT_EQ(call("diagnose_microphone", {{"fragen", true}}).dump(), absent);
  EXPECT_EQ(call("diagnose_microphone", {{"fragen", false}}).dump(), absent);
  EXPECT_EQ(call("diagnose_microphone", {{"fragen", nullptr}}).dump(), absent);
  EXPECT_NE(absent.find("\"status\":\"ok\""), std::string::npos) << absent;
}

}  // namespace
}  // namespace korvex
