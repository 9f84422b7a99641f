// A spoken run: a synthetic German voice says "Hallo." and, after 1.5 s of
// silence, "Bots öffnen."; the detector finds two utterances in it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "modules/diktat/sitzung.hpp"
#include "modules/microphone/capture.hpp"
#include "platform/process.hpp"
#include "platform/wav_host.hpp"
#include "support/diktat_fakes.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::diktat {
namespace {

void laufe(const std::vector<std::string>& argv) {
  auto run = platform::run_process({.argv = argv, .deadline = std::chrono::seconds(60)});
  // ASSERT_TRUE needs a function returning void. The message shows the program's stderr if it ran,
  // and the run's own error otherwise.
  ASSERT_TRUE(run && run->exit_code == 0) << argv[0] << ": " << (run ? run->stderr_text : run.error());
}

// The file's samples as floats (16-bit mono PCM).
std::vector<float> samples_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(raw.size());
  std::memcpy(bytes.data(), raw.data(), raw.size());
  auto sound = platform::audio::read_wav(bytes);
  // EXPECT is used because ASSERT cannot leave a function that returns a value; the early return
  // below stands in for it.
  EXPECT_TRUE(sound) << (sound ? "" : sound.error());
  if (!sound) return {};
  EXPECT_EQ(sound->config.format, platform::audio::SampleFormat::I16);
  EXPECT_EQ(sound->config.channels, 1);
  EXPECT_EQ(sound->config.sample_rate, 16'000u);
  // Two bytes per mono sample, which the format checks above back up: 32000 bytes give 16000
  // floats, one second.
  std::vector<float> out(sound->samples.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    // memcpy reads the sample without relying on the alignment or type of the byte buffer.
    std::memcpy(&v, sound->samples.data() + 2 * i, 2);
    out[i] = microphone::i16_to_float(v);
  }
  return out;
}

TEST(DiktatGesprochen, TwoSpokenPhrasesAreTwoUtterances) {
  test::TempDir dir;
  const auto p = [&](const char* name) { return (dir.path() / name).string(); };
  laufe({"espeak-ng", "-v", "de", "-w", p("hallo.wav"), "Hallo."});
  laufe({"espeak-ng", "-v", "de", "-w", p("bots.wav"), "Bots öffnen."});
  // sox joins files only if their rates and channel counts agree, so both voices are brought to
  // the format of the silences first.
  for (const char* name : {"hallo", "bots"})
    laufe({"sox", p((std::string(name) + ".wav").c_str()), "-r", "16000", "-c", "1", "-b", "16",
           p((std::string(name) + "16.wav").c_str())});
  laufe({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", p("stille.wav"), "trim", "0", "1.5"});
  // The closing silence is long enough for the second utterance to end before the samples run out.
  laufe({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", p("ende.wav"), "trim", "0", "2.0"});
  // The last name is the output. The pieces before it are joined in order, with 1.5 s of quiet
  // ahead of each phrase.
  laufe({"sox", p("stille.wav"), p("hallo16.wav"), p("stille.wav"), p("bots16.wav"), p("ende.wav"), p("gesprochen.wav")});

  test::TestApp t{false};
  test::EventRecorder page;
  t.app.attach_front_end(&page);
  // Source, model and session share this one clock, so their times agree.
  auto uhr = std::make_shared<test::ManualPacingClock>();
  auto modell = std::make_shared<test::SkriptModell>(test::woerter(), uhr);
  auto decoder = modell->make_decoder();
  std::atomic<bool> stop{false};
  // Once its samples are used up the source sets stop, which is what ends hoere_zu below with
  // "gestoppt".
  test::SkriptQuelle quelle(samples_of(dir.path() / "gesprochen.wav"), 16'000, *uhr, test::SkriptQuelle::Danach::stoppen,
                            &stop);
  // Host and model holder stay null because hoere_zu is given its source and decoder directly.
  const SitzungsMittel mittel{nullptr, uhr, nullptr, 4};
  // Runs on the test's own thread, so its events are recorded by the time it returns.
  EXPECT_EQ(hoere_zu(t.app, mittel, **decoder, quelle, 16'000, "de", false, 1, stop), "gestoppt");
  t.app.attach_front_end(nullptr);

  std::vector<std::string> zustaende;
  for (const auto& payload : page.payloads("diktat-zustand"))
    zustaende.push_back(nlohmann::json::parse(payload)["zustand"]);
  // No "hoert" at the front: hoere_zu reports changes of state, and each utterance adds three.
  EXPECT_EQ(zustaende, (std::vector<std::string>{"spricht", "rechnet", "hoert", "spricht", "rechnet", "hoert"}));
  EXPECT_EQ(page.payloads("diktat-text").size(), 2u);
  ASSERT_EQ(modell->erkannt().size(), 2u);
}

}  // namespace
}  // namespace korvex::diktat
