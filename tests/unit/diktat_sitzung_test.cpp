// The dictation session's voice-activity detector on synthetic sound: golden
// event lists for chunk-exact bursts, on a clock the sound moves, through a
// scripted recogniser.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "modules/diktat/diktat_text.hpp"
#include "modules/diktat/sitzung.hpp"
#include "platform/wav_host.hpp"
#include "support/diktat_fakes.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/wav_file.hpp"

namespace korvex::diktat {
namespace {

using namespace std::chrono_literals;
using test::SkriptQuelle;
using test::Ton;
using Danach = SkriptQuelle::Danach;

// The two levels lie well on either side of the speech threshold, which starts at 0.012 and has a
// lower limit of 0.008.
constexpr float kLeise = 0.001f;
constexpr float kLaut = 0.1f;

// What one session leaves behind: the page events flattened to short strings, its result, the
// recogniser's calls and the closing time.
struct Lauf {
  std::vector<std::string> ereignisse;  // "spricht", "text Wort 1 1500", …
  std::expected<std::string, std::string> ende;
  std::vector<test::Erkannt> erkannt;
  platform::PacingClock::time_point schluss;  // the clock when the session ended
};

struct SessionFixture : ::testing::Test {
  // Runs one whole session synchronously: scripted model and source are built around the shared
  // clock, hoere_zu works until it returns, and the recorded events are then turned into strings.
  // The parameter danach selects what the source does once the samples run out.
  Lauf lauf(const std::vector<float>& samples, std::uint32_t rate = 16'000, bool einzeln = false,
            Danach danach = Danach::warten, test::Antwort antwort = test::woerter()) {
    auto modell = std::make_shared<test::SkriptModell>(std::move(antwort), uhr);
    modell->rechenzeit = rechenzeit;
    SitzungsMittel mittel{nullptr, uhr, nullptr, 4};
    auto decoder = modell->make_decoder();
    // The source and the session share this flag, so a source that raises it after its last sample
    // ends the session at a fixed point in the sound.
    std::atomic<bool> stop{false};
    SkriptQuelle quelle(samples, rate, *uhr, danach, &stop);
    test::EventRecorder page;
    t.app.attach_front_end(&page);
    Lauf l;
    l.ende = hoere_zu(t.app, mittel, **decoder, quelle, rate, "de", einzeln, 7, stop);
    // The recorder is local while the app belongs to the fixture, so it must be detached before it
    // goes out of scope.
    t.app.attach_front_end(nullptr);
    l.schluss = uhr->now();
    l.erkannt = modell->erkannt();
    for (const auto& [name, payload] : page.events()) {
      const auto j = nlohmann::json::parse(payload);
      EXPECT_EQ(j["sitzung"], 7);
      // State events become the bare state name; any other event is read as a text with its length
      // in milliseconds.
      if (name == "diktat-zustand") l.ereignisse.push_back(j["zustand"]);
      else l.ereignisse.push_back("text " + j["text"].get<std::string>() + " " + std::to_string(j["ton_ms"].get<int>()));
    }
    return l;
  }

  test::TestApp t{false};
  // The clock is kept across several runs in one test, so durations have to be measured from a
  // time taken just before the run.
  std::shared_ptr<test::ManualPacingClock> uhr = std::make_shared<test::ManualPacingClock>();
  std::chrono::milliseconds rechenzeit{0};
};

using Liste = std::vector<std::string>;

TEST_F(SessionFixture, ChunkAndPreRollLengths) {
  // A chunk is 30 ms and the pre-roll 300 ms: 48'000 × 0.03 = 1440 and 48'000 × 0.3 = 14'400
  // samples.
  EXPECT_EQ(chunk_laenge(48'000.0f), 1440u);
  EXPECT_EQ(pre_roll_laenge(48'000.0f), 14'400u);
  EXPECT_EQ(chunk_laenge(16'000.0f), 480u);
  EXPECT_EQ(pre_roll_laenge(16'000.0f), 4800u);
  EXPECT_EQ(chunk_laenge(44'100.0f), 1323u);
  // 30 ms at 20 Hz would be 0.6 samples; the result is one, as a chunk of no samples could never
  // advance through the sound.
  EXPECT_EQ(chunk_laenge(20.0f), 1u);
}

TEST_F(SessionFixture, OneLoudChunkStartsNothingTwoStartAnUtterance) {
  auto eins = lauf(Ton(16'000).chunks(10, kLeise).chunks(1, kLaut).chunks(50, kLeise).samples());
  // A single loud chunk leaves no trace on the page, not even a return to "hoert", and the session
  // runs on into its silence limit.
  EXPECT_EQ(eins.ereignisse, Liste{});
  EXPECT_EQ(eins.ende, "stille");
  auto zwei = lauf(Ton(16'000).chunks(10, kLeise).chunks(2, kLaut).chunks(50, kLeise).samples());
  // Two voiced chunks start it, too few to be recognised.
  EXPECT_EQ(zwei.ereignisse, (Liste{"spricht", "hoert"}));
  EXPECT_TRUE(zwei.erkannt.empty());
}

TEST_F(SessionFixture, SevenVoicedChunksAreDiscardedEightAreRecognised) {
  // Two loud chunks are enough for "spricht", but with fewer than eight the utterance is dropped:
  // "hoert" follows without "rechnet", and the recogniser is not called.
  auto sieben = lauf(Ton(16'000).chunks(10, kLeise).chunks(7, kLaut).chunks(40, kLeise).samples());
  EXPECT_EQ(sieben.ereignisse, (Liste{"spricht", "hoert"}));
  EXPECT_TRUE(sieben.erkannt.empty());
  auto acht = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(40, kLeise).samples());
  // Pre-roll 10 chunks (8 quiet, 2 loud) + 6 loud + 34 quiet = 50 chunks.
  EXPECT_EQ(acht.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1500", "hoert"}));
  ASSERT_EQ(acht.erkannt.size(), 1u);
  // 50 chunks of 480 samples are 24'000 samples, the 1500 ms reported in the event.
  EXPECT_EQ(acht.erkannt[0].proben, 50u * 480);
  EXPECT_EQ(acht.ende, "stille");
}

TEST_F(SessionFixture, AnUtteranceEndsAfter34SilentChunks) {
  auto ende = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(34, kLeise).samples(), 16'000, false,
                   Danach::stoppen);
  // The closing silence belongs to the utterance: 10 pre-roll, 6 loud and 34 quiet chunks make
  // 1500 ms. The final "hoert" shows that it had ended before the stop arrived.
  EXPECT_EQ(ende.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1500", "hoert"}));
  EXPECT_EQ(ende.ende, "gestoppt");
  // One chunk less: still speaking when the stop comes, recognised then.
  auto offen = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(33, kLeise).samples(), 16'000, false,
                    Danach::stoppen);
  // With 33 quiet chunks the total is 49 × 30 = 1470 ms. No "hoert" follows, because the session
  // ends with this text.
  EXPECT_EQ(offen.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1470"}));
  EXPECT_EQ(offen.ende, "gestoppt");
}

TEST_F(SessionFixture, BeyondFifteenSecondsFourteenSilentChunksEnd) {
  // 10 pre-roll + 538 loud = 16.44 s, then 14 quiet.
  auto ende = lauf(Ton(16'000).chunks(10, kLeise).chunks(540, kLaut).chunks(14, kLeise).samples(), 16'000, false,
                   Danach::stoppen);
  // 10 + 538 + 14 = 562 chunks of 30 ms give 16'860 ms. The trailing "hoert" tells a natural end
  // from one forced by the stop.
  EXPECT_EQ(ende.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 16860", "hoert"}));
  auto offen = lauf(Ton(16'000).chunks(10, kLeise).chunks(540, kLaut).chunks(13, kLeise).samples(), 16'000, false,
                    Danach::stoppen);
  // One quiet chunk less gives 561 × 30 = 16'830 ms, and the missing "hoert" shows that the stop
  // closed the utterance.
  EXPECT_EQ(offen.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 16830"}));
  // Before 15 s, 14 are not enough.
  auto kurz = lauf(Ton(16'000).chunks(10, kLeise).chunks(100, kLaut).chunks(14, kLeise).samples(), 16'000, false,
                   Danach::stoppen);
  // 10 + 98 + 14 = 122 chunks, or 3660 ms, closed by the stop because this short an utterance
  // still needs 34 quiet chunks.
  EXPECT_EQ(kurz.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 3660"}));
}

TEST_F(SessionFixture, SingleModeEndsAfter24SilentChunksWithItsFirstText) {
  // The 50 loud chunks at the end must go unheard, since single mode finishes with its first text.
  // That text covers 10 + 6 + 24 = 40 chunks, or 1200 ms.
  auto ende = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(24, kLeise).chunks(50, kLaut).samples(),
                   16'000, true);
  EXPECT_EQ(ende.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1200"}));
  EXPECT_EQ(ende.ende, "einzeln");
  auto offen = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(23, kLeise).samples(), 16'000, true,
                    Danach::stoppen);
  // 10 + 6 + 23 = 39 chunks, or 1170 ms. The text still comes, but the result is "gestoppt"
  // because the stop, not the silence, closed the utterance.
  EXPECT_EQ(offen.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1170"}));
  EXPECT_EQ(offen.ende, "gestoppt");
}

TEST_F(SessionFixture, ContinuousSoundIsCutAt27SecondsAndTheNextStartsWithAShortPreRoll) {
  // Speech starts at chunk 12 with chunks 3 to 12 as pre-roll, so the cut falls after chunk 902.
  // Of the 1010 chunks 108 remain, which makes 3240 ms.
  auto l = lauf(Ton(16'000).chunks(10, kLeise).chunks(1000, kLaut).samples(), 16'000, false, Danach::stoppen);
  // 900 chunks (27 s, pre-roll included); the rest, 108 chunks, begins with
  // only the two chunks heard since.
  EXPECT_EQ(l.ereignisse,
            (Liste{"spricht", "rechnet", "text Wort 1 27000", "hoert", "spricht", "rechnet", "text Wort 2 3240"}));
  EXPECT_EQ(l.ende, "gestoppt");
}

TEST_F(SessionFixture, AStopWhileSpeakingRecognisesEightVoicedChunksNotSeven) {
  auto acht = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).samples(), 16'000, false, Danach::stoppen);
  // No closing silence is needed at a stop: 10 pre-roll and 6 loud chunks are recognised as 480
  // ms.
  EXPECT_EQ(acht.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 480"}));
  EXPECT_EQ(acht.ende, "gestoppt");
  auto sieben = lauf(Ton(16'000).chunks(10, kLeise).chunks(7, kLaut).samples(), 16'000, false, Danach::stoppen);
  // Below eight voiced chunks the stop drops the utterance, and "spricht" stays the last event
  // because the session does not return to listening.
  EXPECT_EQ(sieben.ereignisse, Liste{"spricht"});
  EXPECT_EQ(sieben.ende, "gestoppt");
}

TEST_F(SessionFixture, SilenceEndsAfter30SecondsOr8InSingleMode) {
  for (bool einzeln : {false, true}) {
    SCOPED_TRACE(einzeln);
    const auto anfang = uhr->now();
    // The sound lasts just 3 s, so the limit is reached while the source has nothing more to
    // deliver; time has to count even without samples.
    auto l = lauf(Ton(16'000).chunks(100, kLeise).samples(), 16'000, einzeln);
    EXPECT_EQ(l.ende, "stille");
    const auto grenze = einzeln ? 8s : 30s;
    EXPECT_GT(l.schluss - anfang, grenze);
    // The limit is noticed between two waits for sound, hence a margin of 100 ms rather than an
    // exact time.
    EXPECT_LE(l.schluss - anfang, grenze + 100ms);
  }
}

TEST_F(SessionFixture, TheSilenceTimeOutNeverCutsAnUtteranceInProgress) {
  // The capture delivers nothing for 10 s in the middle of an utterance.
  auto l = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).samples(), 16'000, true, Danach::spaet_stoppen);
  EXPECT_EQ(l.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 480"}));
  EXPECT_EQ(l.ende, "gestoppt");
}

TEST_F(SessionFixture, SingleModeWithoutTextListensAgainAndRestartsTheEightSeconds) {
  // A computing time of 2 s separates the start of the recognition from its end, so the two
  // possible starting points of the silence limit can be told apart.
  rechenzeit = 2s;
  const auto anfang = uhr->now();
  auto l = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(24, kLeise).samples(), 16'000, true,
                Danach::warten, [](std::size_t) -> std::expected<std::vector<Segment>, std::string> {
                  return std::vector<Segment>{{" [Musik]", 0.1f}};
                });
  // The annotation is cleaned away to no text, so single mode goes back to "hoert" instead of
  // ending with "einzeln".
  EXPECT_EQ(l.ereignisse, (Liste{"spricht", "rechnet", "hoert"}));
  EXPECT_EQ(l.ende, "stille");
  ASSERT_EQ(l.erkannt.size(), 1u);
  // Eight seconds from the end of the recognition, not from the start.
  const auto wieder = l.erkannt[0].zeit + rechenzeit;
  EXPECT_GT(l.schluss - wieder, 8s);
  EXPECT_LE(l.schluss - wieder, 8s + 100ms);
  // 2 s of computing and a full 8 s of silence come to over 10 s; a limit counted from the
  // session's start would have run out earlier.
  EXPECT_GT(l.schluss - anfang, 10s);
}

// Each level is set close to a threshold, and two chunks are the least that can start an
// utterance, so an empty list means the level counted as quiet.
TEST_F(SessionFixture, ThresholdStartsAt0012AndNeverSinksBelow0008) {
  // First chunks against 3 × 0.004.
  EXPECT_EQ(lauf(Ton(16'000).chunks(2, 0.0115f).chunks(40, 0.0f).samples()).ereignisse, Liste{});
  // 0.0125 is just above 3 × 0.004 = 0.012. Two chunks start the utterance but are too few for a
  // text, so "hoert" follows directly.
  EXPECT_EQ(lauf(Ton(16'000).chunks(2, 0.0125f).chunks(40, 0.0f).samples()).ereignisse,
            (Liste{"spricht", "hoert"}));
  // After long silence the floor is near zero, the threshold 0.008.
  EXPECT_EQ(lauf(Ton(16'000).chunks(300, 0.0f).chunks(2, 0.0079f).chunks(40, 0.0f).samples()).ereignisse, Liste{});
  // 0.0081 passes the lower limit of 0.008, while 0.0079 above does not. Without that limit, a
  // floor near zero would let the faintest noise count as speech.
  EXPECT_EQ(lauf(Ton(16'000).chunks(300, 0.0f).chunks(2, 0.0081f).chunks(40, 0.0f).samples()).ereignisse,
            (Liste{"spricht", "hoert"}));
  // A steady hum raises the floor: 0.02 becomes background.
  EXPECT_EQ(lauf(Ton(16'000).chunks(200, 0.01f).chunks(10, 0.02f).chunks(40, 0.01f).samples()).ereignisse, Liste{});
}

TEST_F(SessionFixture, At48kHzChunksAreExactAndTheRecogniserGets16kHz) {
  auto l = lauf(Ton(48'000).chunks(10, kLeise).chunks(8, kLaut).chunks(34, kLeise).samples(), 48'000, false,
                Danach::stoppen);
  EXPECT_EQ(l.ereignisse, (Liste{"spricht", "rechnet", "text Wort 1 1500", "hoert"}));
  ASSERT_EQ(l.erkannt.size(), 1u);
  // 50 chunks of 1440 samples are 72'000 at 48 kHz, and a third of that, 24'000, reaches the
  // recogniser, as many as for the same sound at 16 kHz.
  EXPECT_EQ(l.erkannt[0].proben, 50u * 1440 / 3);
}

// Plays samples in blocks of sizes taken in turn from a list (empty ones
// included), as a device with odd buffer sizes would, then sets the stop.
class UngeradeQuelle final : public BlockQuelle {
 public:
  // Samples, clock and stop flag are held by reference and must outlive the source. The list of
  // sizes is copied; it must not be empty, as its length is used as a divisor.
  UngeradeQuelle(const std::vector<float>& samples, std::vector<std::size_t> groessen, test::ManualPacingClock& uhr,
                 std::atomic<bool>& stop)
      : samples_(samples), groessen_(std::move(groessen)), uhr_(uhr), stop_(stop) {}
  spracherkennung::BlockReceiver::Timed naechster(std::chrono::milliseconds warten) override {
    // Moves the clock by the full wait on every call, even when a block is ready, so no real time
    // passes.
    uhr_.sleep_for(warten);
    if (at_ >= samples_.size()) {
      // The stop is raised on the call after the last block, so the session has been handed all
      // samples before it sees the flag.
      stop_.store(true);
      return {std::nullopt, false};
    }
    // A size of 0 gives an empty block and leaves the position unchanged; the list needs at least
    // one other size or the sound would never end. The last block is cut to what remains.
    const std::size_t bis = std::min(samples_.size(), at_ + groessen_[naechste_++ % groessen_.size()]);
    std::vector<float> block(samples_.begin() + static_cast<std::ptrdiff_t>(at_),
                             samples_.begin() + static_cast<std::ptrdiff_t>(bis));
    at_ = bis;
    return {std::move(block), false};
  }

 private:
  const std::vector<float>& samples_;
  std::vector<std::size_t> groessen_;
  std::size_t at_ = 0, naechste_ = 0;
  test::ManualPacingClock& uhr_;
  std::atomic<bool>& stop_;
};

// Keeps every utterance it is given.
struct Mitschrift final : Decoder {
  std::expected<std::vector<Segment>, std::string> transcribe(std::span<const float> samples,
                                                              const TranscriptionParams&) override {
    // The span is a view of the caller's samples, so the utterance is copied to be compared after
    // the session.
    gehoert.emplace_back(samples.begin(), samples.end());
    return std::vector<Segment>{{" Wort", 0.1f}};
  }
  std::vector<std::vector<float>> gehoert;
};

TEST_F(SessionFixture, BlocksOfAnySizeGiveTheSameUtterancesWithTheirPreRoll) {
  // Every sample told apart by a small ramp on its chunk's level.
  auto markiert = [](std::vector<float> samples) {
    // The factor runs from 1.0 to 1.0999, too little to move a chunk across the threshold. It
    // repeats after 1000 samples, not after a chunk of 480, so an utterance shifted by one chunk
    // would not compare equal.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] *= 1.0f + static_cast<float>(i % 1000) * 1e-4f;
    return samples;
  };
  // 30 ms chunks of 480: the second loud chunk (the 22nd) starts the utterance
  // with the 300 ms up to its end (chunks 13 to 22); it ends after 34 silent
  // chunks, or with the last whole chunk at the stop, leaving out the 100
  // samples of a cut one.
  auto zu_ende = markiert(Ton(16'000).chunks(20, kLeise).chunks(10, kLaut).chunks(40, kLeise).samples());
  // 20 + 30 + 5 = 55 whole chunks; the 100 samples added next never fill a 56th.
  auto gestoppt = markiert(Ton(16'000).chunks(20, kLeise).chunks(30, kLaut).chunks(5, kLeise).samples());
  gestoppt.insert(gestoppt.end(), 100, kLeise);
  struct Case {
    const std::vector<float>& samples;
    std::size_t bis;  // the utterance's end in chunks
  };
  // 64 is 20 quiet + 10 loud + 34 closing chunks; the last 6 of the 70 stay outside the utterance.
  const Case cases[] = {{zu_ende, 64}, {gestoppt, 55}};
  // Blocks of a third of a chunk, an irregular mix with an empty one, and blocks spanning more
  // than ten chunks.
  const std::vector<std::vector<std::size_t>> groessen = {{160}, {7, 1000, 0, 1, 480, 333, 6000, 2500}, {5000}};
  for (const auto& c : cases) {
    // Chunk 13, the first of the pre-roll, starts after 12 × 480 = 5760 samples.
    const std::vector<float> erwartet(c.samples.begin() + 12 * 480,
                                      c.samples.begin() + static_cast<std::ptrdiff_t>(c.bis * 480));
    for (const auto& g : groessen) {
      std::atomic<bool> stop{false};
      UngeradeQuelle quelle(c.samples, g, *uhr, stop);
      Mitschrift mitschrift;
      const SitzungsMittel mittel{nullptr, uhr, nullptr, 4};
      EXPECT_EQ(hoere_zu(t.app, mittel, mitschrift, quelle, 16'000, "de", false, 7, stop), "gestoppt");
      ASSERT_EQ(mitschrift.gehoert.size(), 1u) << c.bis << " " << g.size();
      // Exact equality of floats requires that sound already at 16 kHz reaches the decoder
      // unaltered.
      EXPECT_EQ(mitschrift.gehoert[0], erwartet) << c.bis << " " << g.size();
    }
  }
}

TEST_F(SessionFixture, TheEndOfCaptureAndARecognitionFailureEndTheSession) {
  // A capture that closes by itself is an error with the "mikrofon: " prefix, unlike a silence or
  // a stop, which are ordinary results.
  auto zu = lauf(Ton(16'000).chunks(5, kLeise).samples(), 16'000, false, Danach::schliessen);
  EXPECT_EQ(zu.ende, std::unexpected(std::string("mikrofon: Aufnahme abgebrochen")));
  auto kaputt = lauf(Ton(16'000).chunks(10, kLeise).chunks(8, kLaut).chunks(40, kLeise).samples(), 16'000, false,
                     Danach::warten, [](std::size_t) -> std::expected<std::vector<Segment>, std::string> {
                       return std::unexpected(std::string("Code -7"));
                     });
  EXPECT_EQ(kaputt.ende, std::unexpected(std::string("erkennung: Code -7")));
  // The failure ends the session inside the recognition, so neither a text nor a return to "hoert"
  // follows "rechnet".
  EXPECT_EQ(kaputt.ereignisse, (Liste{"spricht", "rechnet"}));
}

TEST_F(SessionFixture, LaterRecognitionsArePromptedWithTheSessionText) {
  auto l = lauf(Ton(16'000)
                    .chunks(10, kLeise).chunks(8, kLaut).chunks(34, kLeise)
                    .chunks(8, kLaut).chunks(34, kLeise)
                    .samples());
  ASSERT_EQ(l.erkannt.size(), 2u);
  EXPECT_EQ(l.erkannt[0].params.initial_prompt, kVokabular);
  EXPECT_EQ(l.erkannt[1].params.initial_prompt, std::string(kVokabular) + " Wort 1");
  // Even with a full pre-roll the utterance has at most 50 chunks, or 24'000 samples, which falls
  // under the smallest context of 256.
  EXPECT_EQ(l.erkannt[1].params.audio_ctx, 256);
  // The last member of SitzungsMittel is 4 here, and thread_count gives 2 for that.
  EXPECT_EQ(l.erkannt[1].params.threads, 2);
  EXPECT_EQ(l.erkannt[1].params.language, "de");
  EXPECT_TRUE(l.erkannt[1].params.no_context);
  EXPECT_TRUE(l.erkannt[1].params.no_timestamps);
  EXPECT_TRUE(l.erkannt[1].params.suppress_nst);
  EXPECT_EQ(l.erkannt[1].params.best_of, 1);
}

// The session's start-up against WAV files as the microphone.
struct StartFixture : ::testing::Test {
  StartFixture() { t.app.attach_front_end(&page); }
  // Members are destroyed in reverse order, the recorder before the app, so the app has to let go
  // of it here.
  ~StartFixture() override { t.app.attach_front_end(nullptr); }

  // Every call builds a new, empty ModellHalter. Sessions share a loaded model only when they are
  // given the same SitzungsMittel.
  SitzungsMittel mittel(const std::filesystem::path& wav, diktat::ModellLader lader) {
    return SitzungsMittel{std::make_shared<platform::audio::WavHost>(wav, uhr), uhr,
                          std::make_shared<ModellHalter>(std::move(lader)), 4};
  }
  // With the stop already set, a session goes through its whole start-up and then ends at once, so
  // the tests need no speech.
  std::expected<std::string, std::string> sitzung(const SitzungsMittel& m, bool gestoppt = true) {
    std::atomic<bool> stop{gestoppt};
    return run_dictation_session(t.app, m, dir.path() / "modell.bin", "de", false, 3, stop);
  }
  std::filesystem::path wav(const char* name, platform::audio::SampleFormat format, std::uint32_t rate) {
    // A rate of 0 is written to the file as it is, while the samples are generated at 1 Hz so that
    // there is a usable rate to generate them from.
    test::write_wav(dir.path() / name, format, 1, rate, test::constant_samples(0.0, 1, rate == 0 ? 1 : rate, 0.1));
    return dir.path() / name;
  }

  test::TempDir dir;
  test::TestApp t{false};
  test::EventRecorder page;
  std::shared_ptr<test::ManualPacingClock> uhr = std::make_shared<test::ManualPacingClock>();
  std::shared_ptr<test::SkriptModell> modell = std::make_shared<test::SkriptModell>(test::woerter(), uhr);
};

TEST_F(StartFixture, TwoSessionsShareOneLoadedModelWithADecoderEach) {
  test::ZaehlenderLader lader{modell};
  auto m = mittel(wav("ton.wav", platform::audio::SampleFormat::I16, 16'000), lader.lader());
  EXPECT_EQ(sitzung(m), "gestoppt");
  EXPECT_EQ(sitzung(m), "gestoppt");
  EXPECT_EQ(*lader.ladungen, 1);
  EXPECT_EQ(modell->decoders, 2);
  // One "hoert" per session, carrying the session number 3, and nothing more because both were
  // stopped from the start.
  EXPECT_EQ(page.payloads("diktat-zustand"),
            (std::vector<std::string>{R"({"sitzung":3,"zustand":"hoert"})", R"({"sitzung":3,"zustand":"hoert"})"}));
}

TEST_F(StartFixture, AFailedLoadLeavesTheHolderEmptyForTheNextSession) {
  int versuche = 0;
  auto m = mittel(wav("ton.wav", platform::audio::SampleFormat::F32, 16'000),
                  [&](const std::filesystem::path&) -> std::expected<std::shared_ptr<const Erkennungsmodell>, std::string> {
                    // The error is returned, not thrown, so the holder must not keep it; the
                    // second session calls the loader again and gets the model.
                    if (++versuche == 1) return std::unexpected(std::string("Datei zu kurz"));
                    return modell;
                  });
  EXPECT_EQ(sitzung(m), std::unexpected(std::string("modell: Datei zu kurz")));
  EXPECT_TRUE(page.events().empty());
  EXPECT_EQ(sitzung(m), "gestoppt");
  EXPECT_EQ(versuche, 2);
}

TEST_F(StartFixture, AThrowingLoadPoisonsTheHolder) {
  ModellHalter halter([](const std::filesystem::path&) -> std::expected<std::shared_ptr<const Erkennungsmodell>, std::string> {
    throw std::runtime_error("kaputt");
  });
  EXPECT_THROW((void)halter.geladen("x"), std::runtime_error);
  // The second call neither throws nor loads again: an exception during loading leaves the holder
  // unusable, in contrast to an error that is returned.
  EXPECT_EQ(halter.geladen("x"), std::unexpected(std::string(kPoisonedLock)));
}

TEST_F(StartFixture, StartUpFailuresNameTheirPart) {
  struct KeinDecoder final : Erkennungsmodell {
    std::expected<std::unique_ptr<Decoder>, std::string> make_decoder() const override {
      return std::unexpected(std::string("kein Speicher"));
    }
  };
  auto ohne_decoder = std::make_shared<KeinDecoder>();
  struct Case {
    std::filesystem::path wav;
    std::shared_ptr<const Erkennungsmodell> modell;
    std::string fehler;
  };
  // In each case one part fails while the others work, so the prefix has to name the right one.
  // The first has a good recording and a model that cannot make a decoder.
  const Case cases[] = {
      {wav("gut.wav", platform::audio::SampleFormat::I16, 16'000), ohne_decoder, "modell: kein Speicher"},
      {dir.path() / "fehlt.wav", modell, "mikrofon: kein Gerät"},
      {wav("f64.wav", platform::audio::SampleFormat::F64, 48'000), modell,
       "mikrofon: Nicht unterstütztes Abtastformat: F64"},
      {wav("u8.wav", platform::audio::SampleFormat::U8, 48'000), modell,
       "mikrofon: Nicht unterstütztes Abtastformat: U8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fehler);
    test::ZaehlenderLader lader{c.modell};
    // Loader and holder are new for every case, so no model or failure carries over from the one
    // before.
    EXPECT_EQ(sitzung(mittel(c.wav, lader.lader())), std::unexpected(c.fehler));
  }
  // A rate the audio layer refuses: its own text after the prefix.
  test::ZaehlenderLader lader{modell};
  auto null_hz = sitzung(mittel(wav("null.wav", platform::audio::SampleFormat::I16, 0), lader.lader()));
  ASSERT_FALSE(null_hz.has_value());
  EXPECT_TRUE(null_hz.error().starts_with("mikrofon: ")) << null_hz.error();
  EXPECT_GT(null_hz.error().size(), std::string("mikrofon: ").size());
  // Start-up failures are reported through the result alone; "hoert" must not reach the page
  // before the microphone and decoder are ready.
  EXPECT_TRUE(page.events().empty());
}

}  // namespace
}  // namespace korvex::diktat
