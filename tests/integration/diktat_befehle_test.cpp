// The dictation commands in the running core: the model check, the one slot,
// starts that ask a running session to stop and wait for it, and the end
// announced after the slot is free; WAV files as the microphone at real time,
// a scripted recogniser.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "modules/diktat/diktat.hpp"
#include "modules/diktat/ereignisse.hpp"
#include "platform/wav_host.hpp"
#include "support/diktat_fakes.hpp"
#include "support/dispatch_call.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "support/wav_file.hpp"

namespace korvex::diktat {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using platform::audio::SampleFormat;
using namespace std::chrono_literals;

// modell_datei() gives the model file this size and umgebung() hands the same number to the
// start's size check. The file can be all zero bytes, because recognitions come from the scripted
// model.
constexpr std::uint64_t kModellBytes = 4096;

// A recogniser that holds each recognition until the test lets it go.
class Schranke {
 public:
  // The flag changes under the mutex, so a waiter between its test of offen_ and its sleep cannot
  // miss the notification.
  void oeffnen() {
    {
      std::lock_guard lock(mutex_);
      offen_ = true;
    }
    changed_.notify_all();
  }
  void schliessen() {
    std::lock_guard lock(mutex_);
    offen_ = false;
  }
  void warten() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an open gate lets the recognition pass at once.
    // The gate starts open; a test that wants a stuck recognition closes it first.
    changed_.wait(lock, [&] { return offen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool offen_ = true;
};

struct CommandFixture : ::testing::Test {
  CommandFixture() {
    t.app.attach_front_end(&page);
    sprache_wav = dir.path() / "sprache.wav";
    // The microphone's sound at 16 kHz mono: 0.3 s quiet, 0.6 s at 0.1, 2.0 s quiet, which makes
    // 4800 + 9600 + 32000 = 46400 samples or 2.9 s. The long tail lets the detector close the
    // utterance.
    std::vector<double> samples = test::constant_samples(0.001, 1, 16'000, 0.3);
    for (double v : test::constant_samples(0.1, 1, 16'000, 0.6)) samples.push_back(v);
    for (double v : test::constant_samples(0.001, 1, 16'000, 2.0)) samples.push_back(v);
    test::write_wav(sprache_wav, SampleFormat::I16, 1, 16'000, samples);
    test::write_wav(dir.path() / "f64.wav", SampleFormat::F64, 1, 48'000, test::constant_samples(0.0, 1, 48'000, 1.0));
    modell_datei(kModellBytes);
    // umgebung() copies the path in sprache_wav, so the path has to be set before this. The
    // environment is global, and the one it replaces is kept for the destructor.
    vorher = ersetze_diktat_umgebung(umgebung());
  }
  // Session threads are detached and use this fixture's gate and model, so the destructor has to
  // wait for them. The gate opens first: a recognition held in warten() could not reach its end,
  // whatever the stop flag says.
  ~CommandFixture() override {
    schranke.oeffnen();
    diktat_stop();
    // Every session of the test has ended before the app goes.
    EXPECT_TRUE(test::eventually([&] { return page.payloads("diktat-ende").size() >= gestartet.load(); }, 20s));
    ersetze_diktat_umgebung(std::move(vorher));
    // page is declared after t and is therefore destroyed before it; the app must drop its pointer
    // while page still exists.
    t.app.attach_front_end(nullptr);
  }

  DiktatUmgebung umgebung() {
    // The recognition's number n goes into the text, so the first one yields " Wort 1". The
    // leading space lets a test see that the session trims it.
    modell = std::make_shared<test::SkriptModell>(
        [this](std::size_t n) -> std::expected<std::vector<Segment>, std::string> {
          schranke.warten();
          return std::vector<Segment>{{" Wort " + std::to_string(n), 0.1f}};
        },
        platform::steady_pacing_clock());
    // The loader hands out the model the fixture also holds, so tests can read through
    // modell->erkannt() what the session asked for.
    lader.modell = modell;
    DiktatUmgebung u;
    u.mittel = SitzungsMittel{std::make_shared<platform::audio::WavHost>(sprache_wav, platform::steady_pacing_clock()),
                              platform::steady_pacing_clock(), std::make_shared<ModellHalter>(lader.lader()), 4};
    u.modell_bytes = kModellBytes;
    // Counts the waits of a start that found the slot taken. With sofort_weiter the continuation
    // runs on the spot, so a hundred waits cost no real time; otherwise the runtime's timer
    // resumes it.
    u.pausieren = [this](App& app, std::chrono::milliseconds dauer, std::function<void()> weiter) {
      ++pausen;
      if (sofort_weiter) weiter();
      else pause_auf_zeitgeber(app.runtime(), dauer, std::move(weiter));
    };
    u.faden_starten = [this](std::function<void()> koerper) {
      // Thrown before the count goes up: the destructor expects one end event per counted thread,
      // and a thread that was not made sends none.
      if (kein_faden) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
      ++gestartet;
      std::thread(std::move(koerper)).detach();
    };
    return u;
  }
  // The microphone for the following starts.
  void mikrofon(const std::filesystem::path& wav) {
    // Works on a copy of the current environment and swaps the host alone, so the model holder and
    // its loaded model carry over to the next session.
    auto u = diktat_umgebung();
    u.mittel.host = std::make_shared<platform::audio::WavHost>(wav, platform::steady_pacing_clock());
    ersetze_diktat_umgebung(std::move(u));
  }
  void modell_datei(std::uint64_t bytes) {
    std::filesystem::create_directories(t.dir.path() / "modelle");
    // The lambda runs first and its temporary stream closes on the spot, leaving an empty file.
    // resize_file then extends it to the wanted length; 0 leaves it empty.
    std::filesystem::resize_file(
        [&] {
          std::ofstream(t.dir.path() / "modelle" / "sprachmodell-1.bin");
          return t.dir.path() / "modelle" / "sprachmodell-1.bin";
        }(),
        bytes);
  }

  test::Answer start(const std::string& sprache, bool einzeln, std::uint64_t sitzung) {
    test::Call c("diktat_start", json{{"sprache", sprache}, {"einzeln", einzeln}, {"sitzung", sitzung}});
    // A true result from dispatch means the command was taken; the answer arrives separately,
    // perhaps after several pauses, so wait() collects it.
    EXPECT_TRUE(dispatch(command_registry(), t.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(test::Answer{});
  }
  test::Answer stop() {
    test::Call c("diktat_stop", json::object());
    EXPECT_TRUE(dispatch(command_registry(), t.app, c.invocation));
    return c.wait().value_or(test::Answer{});
  }
  // The end event of session `sitzung`, once it came.
  std::optional<ojson> ende(std::uint64_t sitzung, std::chrono::milliseconds within = 20s) {
    // ordered_json keeps the keys as sent, so callers can compare dump() with literal text. A
    // limit of 0ms asks whether the event is already recorded.
    std::optional<ojson> found;
    test::eventually(
        [&] {
          for (const auto& p : page.payloads("diktat-ende"))
            if (auto j = ojson::parse(p); j["sitzung"] == sitzung) found = j;
          return found.has_value();
        },
        within);
    return found;
  }
  // Searches the events recorded so far, so a state the session has already left still counts. It
  // proves that the state was reached, not that it holds now.
  bool zustand(std::uint64_t sitzung, const std::string& z) {
    return test::eventually([&] {
      for (const auto& p : page.payloads("diktat-zustand"))
        if (auto j = json::parse(p); j["sitzung"] == sitzung && j["zustand"] == z) return true;
      return false;
    }, 20s);
  }

  test::TempDir dir;
  std::filesystem::path sprache_wav;
  test::TestApp t{false};
  test::EventRecorder page;
  Schranke schranke;
  std::shared_ptr<test::SkriptModell> modell;
  test::ZaehlenderLader lader;
  // Counted where the pause is requested and read by the test's thread, hence atomic.
  std::atomic<int> pausen{0};
  std::atomic<std::size_t> gestartet{0};
  bool sofort_weiter = false;
  bool kein_faden = false;
  DiktatUmgebung vorher;
};

TEST_F(CommandFixture, NoModelOrOneOfAnotherSizeIsMissing) {
  // One byte short, one byte over and empty: 4095, 4097 and 0 are refused alike, so the size must
  // match exactly.
  for (std::uint64_t bytes : {kModellBytes - 1, kModellBytes + 1, std::uint64_t{0}}) {
    modell_datei(bytes);
    EXPECT_EQ(start("de", false, 1).error(), "modell_fehlt") << bytes;
  }
  std::filesystem::remove(t.dir.path() / "modelle" / "sprachmodell-1.bin");
  EXPECT_EQ(start("de", false, 1).error(), "modell_fehlt");
  // The refusal comes before a thread is made or an event is sent, so the page hears of it through
  // the answer alone.
  EXPECT_EQ(gestartet, 0u);
  EXPECT_TRUE(page.events().empty());
}

TEST_F(CommandFixture, LanguagesOutsideTheListRunInGerman) {
  // "tr " with its trailing space falls back to German, which shows that codes are matched without
  // trimming.
  const std::pair<const char*, const char*> cases[] = {{"DE", "de"}, {"deu", "de"}, {"", "de"}, {"tr", "tr"},
                                                       {"zh", "zh"}, {"tr ", "de"}, {"nl", "de"}};
  std::uint64_t sitzung = 100;
  for (auto [sprache, erwartet] : cases) {
    SCOPED_TRACE(sprache);
    ++sitzung;
    // A single-utterance session ends by itself after its first text, so the loop needs no stop.
    const auto answer = start(sprache, true, sitzung);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    auto e = ende(sitzung);
    ASSERT_TRUE(e);
    const ojson erwartet_ende{{"sitzung", sitzung}, {"grund", "einzeln"}, {"fehler", nullptr}};
    EXPECT_EQ(e->dump(), erwartet_ende.dump());
    // The end event has come, so this session's recognition is done and is the last entry in the
    // list.
    const auto erkannt = modell->erkannt();
    ASSERT_FALSE(erkannt.empty());
    EXPECT_EQ(erkannt.back().params.language, erwartet);
  }
  // Seven sessions ran on one load: the holder keeps the model between them.
  EXPECT_EQ(*lader.ladungen, 1);
}

TEST_F(CommandFixture, AFullSessionReportsItsStatesTextAndEnd) {
  ASSERT_TRUE(start("de", false, 5).ok);
  ASSERT_TRUE(zustand(5, "hoert"));
  ASSERT_TRUE(test::eventually([&] { return page.payloads("diktat-text").size() == 1; }, 20s));
  // The fourth state is the return to listening. Stopping before it could cut the sequence
  // compared below.
  ASSERT_TRUE(test::eventually([&] { return page.payloads("diktat-zustand").size() == 4; }, 20s));
  EXPECT_TRUE(stop().ok);
  auto e = ende(5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dump(), R"({"sitzung":5,"grund":"gestoppt","fehler":null})");
  EXPECT_EQ(page.payloads("diktat-zustand"),
            (std::vector<std::string>{R"({"sitzung":5,"zustand":"hoert"})", R"({"sitzung":5,"zustand":"spricht"})",
                                      R"({"sitzung":5,"zustand":"rechnet"})", R"({"sitzung":5,"zustand":"hoert"})"}));
  const auto text = json::parse(page.payloads("diktat-text").at(0));
  EXPECT_EQ(text["sitzung"], 5);
  EXPECT_EQ(text["text"], "Wort 1");
  // 0.3 s pre-roll at most, 0.6 s of speech, 34 silent chunks.
  EXPECT_GE(text["ton_ms"].get<int>(), 1600);
  EXPECT_LE(text["ton_ms"].get<int>(), 1950);
  EXPECT_EQ(std::vector<std::string>({"sitzung", "text", "ton_ms", "rechen_ms"}),
            [&] {
              std::vector<std::string> keys;
              // items() refers to the object it was called on, so the parsed value needs a name
              // that outlives the loop.
              const auto gelesen = ojson::parse(page.payloads("diktat-text").at(0));
              for (const auto& [k, v] : gelesen.items()) keys.push_back(k);
              return keys;
            }());
}

TEST_F(CommandFixture, StopWithoutASessionOrTwiceChangesNothing) {
  auto first = stop();
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, "null");
  ASSERT_TRUE(start("de", false, 9).ok);
  ASSERT_TRUE(zustand(9, "hoert"));
  EXPECT_EQ(stop().json, "null");
  EXPECT_EQ(stop().json, "null");
  auto e = ende(9);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["grund"], "gestoppt");
  // The second stop reached a session already asked to end and added no second end event.
  EXPECT_EQ(page.payloads("diktat-ende").size(), 1u);
}

TEST_F(CommandFixture, AStartWhileOneListensEndsTheFirstAndFollowsIt) {
  ASSERT_TRUE(start("de", false, 21).ok);
  ASSERT_TRUE(zustand(21, "hoert"));
  const auto vor = std::chrono::steady_clock::now();
  const auto answer = start("de", false, 22);
  const auto dauer = std::chrono::steady_clock::now() - vor;
  ASSERT_TRUE(answer.ok) << answer.json;
  auto erste = ende(21, 0ms);
  ASSERT_TRUE(erste) << "the first session had not ended when the second was let in";
  EXPECT_EQ(erste->dump(), R"({"sitzung":21,"grund":"gestoppt","fehler":null})");
  // At least one pause shows that the second start met a taken slot and waited.
  EXPECT_GE(pausen, 1);
  // Typically 100 to 200 ms; a loaded machine gets room.
  EXPECT_LT(dauer, 3s);
  ASSERT_TRUE(zustand(22, "hoert"));
}

TEST_F(CommandFixture, AStartGivesUpAfter101LooksWhileTheOldSessionStillRecognises) {
  sofort_weiter = true;
  schranke.schliessen();
  ASSERT_TRUE(start("de", false, 31).ok);
  // Session 31 must be inside the recogniser before the next start asks it to stop; while
  // listening it could obey and free the slot.
  ASSERT_TRUE(zustand(31, "rechnet"));
  EXPECT_EQ(start("de", false, 32).error(), "laeuft_schon");
  // A look comes first and a pause lies between two looks, so 101 looks make 100 pauses.
  EXPECT_EQ(pausen, 100);
  EXPECT_FALSE(ende(31, 0ms));
  schranke.oeffnen();
  // Its stop flag stays set: it ends once its recognition is done.
  auto e = ende(31);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["grund"], "gestoppt");
  pausen = 0;
  EXPECT_TRUE(start("de", true, 33).ok);
  // No pause: the slot was already free when the end of session 31 was announced.
  EXPECT_EQ(pausen, 0);
  EXPECT_TRUE(ende(33));
}

TEST_F(CommandFixture, AMicrophoneFaultEndsWithItsTextAndTheNextStartRunsAtOnce) {
  test::LogCapture log({kLogTarget});
  mikrofon(dir.path() / "f64.wav");
  // The start still succeeds, because the fault arises in the session and reaches the page through
  // the end event.
  ASSERT_TRUE(start("de", false, 41).ok);
  auto e = ende(41);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dump(),
            R"({"sitzung":41,"grund":"fehler","fehler":"mikrofon: Nicht unterstütztes Abtastformat: F64"})");
  EXPECT_TRUE(log.contains("Spracherkennung: mikrofon: Nicht unterstütztes Abtastformat: F64")) << log.text();
  mikrofon(sprache_wav);
  EXPECT_TRUE(start("de", true, 42).ok);
  EXPECT_EQ(pausen, 0);
  EXPECT_TRUE(ende(42));
}

TEST_F(CommandFixture, WhenNoThreadCanBeMadeTheSlotIsFreedAndTheSystemsTextAnswers) {
  kein_faden = true;
  const auto answer = start("de", false, 51);
  EXPECT_FALSE(answer.ok);
  // Built from the same error code and prefix, so the comparison holds whatever wording the system
  // gives.
  EXPECT_EQ(answer.error(), std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread").what());
  kein_faden = false;
  EXPECT_TRUE(start("de", true, 52).ok);
  // The failed start left the slot free, so this one gets in at its first look.
  EXPECT_EQ(pausen, 0);
  EXPECT_TRUE(ende(52));
}

}  // namespace
}  // namespace korvex::diktat
