// Dictation in the running program: the generated recogniser model in the
// data folder (its size through the model seam), a WAV file as the
// microphone, the page's commands and its event stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "event_stream_reader.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/ipc_programm.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_file.hpp"

namespace korvex {
namespace {

using platform::audio::SampleFormat;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Quiet, then a tone of `ton` seconds, then quiet.
std::vector<double> rede(double ton, std::uint32_t rate = 16'000) {
  std::vector<double> s = test::constant_samples(0.001, 1, rate, 0.3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(ton * rate); ++i)
    s.push_back(0.2 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / rate));
  for (double v : test::constant_samples(0.001, 1, rate, 3.0)) s.push_back(v);
  return s;
}

std::string zustand(int sitzung, const char* z) {
  return "data: " + Json{{"sitzung", sitzung}, {"zustand", z}}.dump() + "\n";
}

class DictationProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    std::filesystem::create_directories(dir_->path() / "data" / "modelle");
    // The short form answers "a" at once: two decoder steps per recognition.
    auto run = platform::run_process({.argv = {"/usr/bin/python3", KORVEX_SOURCE_DIR "/tests/tools/gen_tiny_whisper.py",
                                               "--short", modell().string()},
                                      .deadline = std::chrono::seconds(120)});
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_text : run.error());
    std::filesystem::copy_file(modell(), dir_->path() / "modell.bin");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path modell() { return dir_->path() / "data" / "modelle" / "sprachmodell-1.bin"; }
  static std::filesystem::path mikrofon() { return dir_->path() / "mikrofon.wav"; }

  std::unique_ptr<test::IpcProgramm> starte() {
    const auto bytes = std::filesystem::file_size(modell());
    return std::make_unique<test::IpcProgramm>(test::KorvexLaunch{
        .data_dir = dir_->path() / "data",
        .env = {{"KORVEX_AUDIO_WAV", mikrofon().string()},
                {"KORVEX_TESTHOOKS", "1"},
                {"KORVEX_TEST_SPRACHMODELL", std::to_string(bytes) + ":" + std::string(64, '0')}}});
  }
  static Json start(test::IpcProgramm& p, const std::string& sprache, int sitzung, int status = 200) {
    const auto [got, answer] = p.rufe("diktat_start", Json{{"sprache", sprache}, {"einzeln", false}, {"sitzung", sitzung}});
    EXPECT_EQ(got, status) << answer.dump();
    return answer;
  }

  static test::TempDir* dir_;
};
test::TempDir* DictationProgram::dir_ = nullptr;

TEST_F(DictationProgram, ListensRecognisesStopsAndFollowsAFault) {
  test::write_wav(mikrofon(), SampleFormat::I16, 1, 16'000, rede(1.0));
  // The program goes first, so the stream it ends lets its reader finish.
  std::unique_ptr<test::StreamReader> leser;
  auto p = starte();
  leser = std::make_unique<test::StreamReader>(test::BrowserSession::of(p->prozess()));
  auto& events = *leser;

  EXPECT_EQ(start(*p, "de", 77), Json());
  // hoert → spricht → rechnet → hoert, and the recognition's info line.
  ASSERT_TRUE(events.wait_for(zustand(77, "rechnet"))) << events.text() << p->prozess().stderr_text();
  const auto nach_rechnen = [&] {
    const auto text = events.text();
    return text.find(zustand(77, "hoert"), text.find(zustand(77, "rechnet")));
  };
  ASSERT_TRUE(test::eventually([&] { return nach_rechnen() != std::string::npos; }, 60s)) << events.text();
  {
    const auto text = events.text();
    const auto hoert = text.find(zustand(77, "hoert"));
    const auto spricht = text.find(zustand(77, "spricht"));
    const auto rechnet = text.find(zustand(77, "rechnet"));
    ASSERT_NE(nach_rechnen(), std::string::npos) << text;
    EXPECT_LT(hoert, spricht);
    EXPECT_LT(spricht, rechnet);
  }
  EXPECT_NE(events.text().find(R"(event: diktat-text
data: {"sitzung":77,"text":"a","ton_ms":)"),
            std::string::npos)
      << events.text();
  ASSERT_TRUE(p->prozess().wait_for_stderr("Spracherkennung: ")) << p->prozess().stderr_text();
  EXPECT_NE(p->prozess().stderr_text().find(" s Sprache in "), std::string::npos);

  // A start while one listens: the first ends under its own number. Its end
  // event follows the freed slot, so it may come after the answer.
  const auto vor = std::chrono::steady_clock::now();
  EXPECT_EQ(start(*p, "tr", 78), Json());
  EXPECT_LT(std::chrono::steady_clock::now() - vor, 3s);
  EXPECT_TRUE(events.wait_for(R"(data: {"sitzung":77,"grund":"gestoppt","fehler":null})")) << events.text();
  ASSERT_TRUE(events.wait_for(zustand(78, "hoert")));

  EXPECT_EQ(p->rufe("diktat_stop"), std::make_pair(200, Json()));
  EXPECT_TRUE(events.wait_for(R"(data: {"sitzung":78,"grund":"gestoppt","fehler":null})")) << events.text();

  // The microphone is read anew for each session: an F64 device fails, a
  // good one afterwards starts at once.
  test::write_wav(mikrofon(), SampleFormat::F64, 1, 48'000, rede(0.1, 48'000));
  EXPECT_EQ(start(*p, "de", 79), Json());
  EXPECT_TRUE(events.wait_for(
      R"(data: {"sitzung":79,"grund":"fehler","fehler":"mikrofon: Nicht unterstütztes Abtastformat: F64"})"))
      << events.text();
  EXPECT_TRUE(p->prozess().wait_for_stderr("Spracherkennung: mikrofon: Nicht unterstütztes Abtastformat: F64"));
  test::write_wav(mikrofon(), SampleFormat::I16, 1, 16'000, rede(0.0));
  EXPECT_EQ(start(*p, "deu", 80), Json());
  ASSERT_TRUE(events.wait_for(zustand(80, "hoert")));
  EXPECT_EQ(p->rufe("diktat_stop").first, 200);
  EXPECT_TRUE(events.wait_for(R"(data: {"sitzung":80,"grund":"gestoppt","fehler":null})"));
}

TEST_F(DictationProgram, AModelOfAnotherSizeOrNoneIsMissing) {
  test::write_wav(mikrofon(), SampleFormat::I16, 1, 16'000, rede(0.0));
  auto p = starte();
  const auto bytes = std::filesystem::file_size(modell());
  std::filesystem::resize_file(modell(), bytes - 1);
  EXPECT_EQ(start(*p, "de", 90, 400), Json("modell_fehlt"));
  std::filesystem::rename(modell(), modell().string() + ".weg");
  EXPECT_EQ(start(*p, "de", 91, 400), Json("modell_fehlt"));
  std::filesystem::copy_file(dir_->path() / "modell.bin", modell());
  EXPECT_EQ(start(*p, "de", 92), Json());
  EXPECT_EQ(p->rufe("diktat_stop").first, 200);
}

}  // namespace
}  // namespace korvex
