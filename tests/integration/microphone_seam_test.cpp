// The microphone seam in the running program: KORVEX_AUDIO_WAV, read once at
// start and logged at warn, makes a WAV file the only input device for both
// microphone commands, at real time.
#include <gtest/gtest.h>

#include "support/ipc_programm.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace korvex {
namespace {

using platform::audio::SampleFormat;

// Hands the program a WAV path through its environment and reads the effect back from the two
// microphone commands and from stderr. The first test uses a generated file, whose name and format
// must come back as the device; the second names a file that was not written. The data folder is
// created before the program is launched.
TEST(MicrophoneSeam, AWavFileIsTheMicrophoneOfTheRunningProgram) {
  test::TempDir dir;
  test::write_wav(dir.path() / "ton.wav", SampleFormat::I16, 2, 48000, test::constant_samples(0.25, 2, 48000, 2.0));
  std::filesystem::create_directories(dir.path() / "data");
  test::IpcProgramm programm(test::KorvexLaunch{
      .data_dir = dir.path() / "data", .env = {{"KORVEX_AUDIO_WAV", (dir.path() / "ton.wav").string()}}});
  EXPECT_NE(programm.prozess().stderr_text().find("KORVEX_AUDIO_WAV"), std::string::npos)
      << programm.prozess().stderr_text();

  const auto [status, diagnosis] = programm.rufe("diagnose_microphone");
  ASSERT_EQ(status, 200) << diagnosis.dump();
  EXPECT_EQ(diagnosis["status"], "ok");
  EXPECT_EQ(diagnosis["device_name"], "WAV: ton.wav");
  EXPECT_EQ(diagnosis["devices"], nlohmann::ordered_json::array({"WAV: ton.wav"}));
  EXPECT_EQ(diagnosis["config"], "48000 Hz · 2 ch · I16");

  const auto [test_status, tested] = programm.rufe("test_microphone", {{"seconds", 1}});
  ASSERT_EQ(test_status, 200) << tested.dump();
  EXPECT_EQ(tested["status"], "ok");
  // The constant sample 0.25 is 8192 of 32768 in I16, which a float holds exactly, so the peak can
  // be compared for equality.
  EXPECT_EQ(tested["peak"].get<float>(), static_cast<float>(8192.0 / 32768.0));
}

TEST(MicrophoneSeam, AMissingFileIsNoDevice) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "data");
  test::IpcProgramm programm(test::KorvexLaunch{
      .data_dir = dir.path() / "data", .env = {{"KORVEX_AUDIO_WAV", (dir.path() / "fehlt.wav").string()}}});
  // The command itself still succeeds with status 200; the failure is told in the answer's status,
  // and the device name is null.
  const auto [status, tested] = programm.rufe("test_microphone", {{"seconds", 0}});
  ASSERT_EQ(status, 200) << tested.dump();
  EXPECT_EQ(tested["status"], "no_device");
  EXPECT_EQ(tested["device_name"], nullptr);
}

}  // namespace
}  // namespace korvex
