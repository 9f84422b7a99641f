// Dictated text from raw recogniser segments, and the numbers each
// recognition is sized by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/diktat/diktat_text.hpp"

namespace korvex::diktat {
namespace {

using spracherkennung::Segment;

// Without a session text there is nothing to repeat, so the check for repeats stays out of the
// other tests.
std::optional<std::string> clean(std::vector<Segment> segmente, std::string_view sitzungstext = "") {
  return bereinigter_text(segmente, sitzungstext);
}
// Wraps the text in one segment with the value 0.0, which is never skipped as unsure.
std::optional<std::string> clean(std::string roh, std::string_view sitzungstext = "") {
  return clean(std::vector<Segment>{{std::move(roh), 0.0f}}, sitzungstext);
}

TEST(DiktatText, AnnotationsAndWhiteSpace) {
  struct Case {
    const char* roh;
    std::optional<std::string> text;
  };
  // An opening bracket or asterisk without its partner swallows the rest, while a stray closing
  // bracket is just removed. In the mixed case the depth goes 1, 2, 1, 0, so only "fünf" survives
  // after "eins". The byte escapes are a no-break space and an em space, which count as white
  // space.
  const Case cases[] = {
      {"[Musik]", std::nullopt},
      {" (lacht) ", std::nullopt},
      {"*seufzt* Hallo (Pause) Welt", "Hallo Welt"},
      {"Hallo (Welt und mehr", "Hallo"},
      {"Hallo) Welt", "Hallo Welt"},
      {"Hallo ]) Welt", "Hallo Welt"},
      // One depth for both kinds: "]" closes what "(" opened.
      {"eins [zwei (drei] vier) fünf", "eins fünf"},
      {"eins *zwei* drei *vier", "eins drei"},
      {"  Hallo\t\n  Welt\xC2\xA0 ", "Hallo Welt"},
      {"Hallo\xE2\x80\x83Welt", "Hallo Welt"},
      {"\xC2\xA0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.roh), c.text) << c.roh;
}

TEST(DiktatText, SegmentsJoinWithoutGapAndUnsureOrUnreadableOnesAreSkipped) {
  // "Hal" and "lo" join because spaces come from the segments themselves. 0.6 is still accepted
  // and 0.61 is not; the byte FF is invalid in UTF-8 and drops its whole segment.
  EXPECT_EQ(clean(std::vector<Segment>{{" Hal", 0.1f}, {"lo", 0.6f}, {" du", 0.61f}, {" da\xFF", 0.0f}, {" dort", 0.0f}}),
            "Hallo dort");
  EXPECT_EQ(clean(std::vector<Segment>{{" nichts", 0.9f}}), std::nullopt);
  EXPECT_EQ(clean(std::vector<Segment>{}), std::nullopt);
}

TEST(DiktatText, TheVocabularyEchoIsNoText) {
  EXPECT_EQ(clean(" " + std::string(kVokabular) + " "), std::nullopt);
  // One word more makes it dictated text, and the vocabulary in it is kept in full.
  EXPECT_EQ(clean(std::string(kVokabular) + " Ja"), std::string(kVokabular) + " Ja");
}

TEST(DiktatText, MisspellingsAreMendedAsWholeWordsOnly) {
  struct Case {
    const char* roh;
    const char* text;
  };
  // Letters beyond ASCII, digits and even "²" continue a word and prevent the change; a hyphen,
  // comma or full stop ends it.
  const Case cases[] = {
      {"Claud", "Claude"},
      {"Frag Claud, bitte Claud.", "Frag Claude, bitte Claude."},
      {"Claudia kommt", "Claudia kommt"},
      {"Claude kommt", "Claude kommt"},
      {"ÄClaud", "ÄClaud"},
      {"Claudé", "Claudé"},
      {"Claud2", "Claud2"},
      {"Claud²", "Claud²"},
      {"Claud-Test", "Claude-Test"},
      {"Korvex·Cor.", "Korvex·Core."},
      {"Korvex·Core", "Korvex·Core"},
      {"Korvex·Corp", "Korvex·Corp"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.roh), std::string(c.text)) << c.roh;
}

TEST(DiktatText, ARepeatOfTheSessionsEndIsDroppedFromTwelveCharacters) {
  // 16 characters (ö is one), then 12 and 11.
  EXPECT_EQ(clean(" die Bots öffnen.", "Bitte die Bots öffnen."), std::nullopt);
  EXPECT_EQ(clean("Bots öffnen.", "Bitte Bots öffnen."), std::nullopt);
  // 11 characters but 12 bytes, as ö takes two; a limit counted in bytes would drop this text.
  EXPECT_EQ(clean("Bots öffnen", "Bitte Bots öffnen"), "Bots öffnen");
  EXPECT_EQ(clean("ja", "ja ja"), "ja");
  // The repeated words are long enough but do not stand at the end of the session text, so they
  // are kept.
  EXPECT_EQ(clean("die Bots öffnen.", "die Bots öffnen. Danke"), "die Bots öffnen.");
}

TEST(DiktatText, PromptIsTheVocabularyAndTheLast200Characters) {
  EXPECT_EQ(erkennungs_prompt(""), kVokabular);
  EXPECT_EQ(erkennungs_prompt("Hallo Welt"), std::string(kVokabular) + " Hallo Welt");
  std::string lang;
  for (int i = 0; i < 60; ++i) lang += "äb ";  // 180 characters
  lang = "Anfang " + lang + "Ende.";         // 192
  lang = "vorne " + lang + " zwölf";          // 204: the first four drop
  const std::string prompt = erkennungs_prompt(lang);
  // substr counts bytes, which matches four characters here because the dropped "vorn" is plain
  // ASCII.
  EXPECT_EQ(prompt, std::string(kVokabular) + " " + lang.substr(4));
  // White space is trimmed at the end only: the separating space and the two leading ones make
  // three before "x".
  EXPECT_EQ(erkennungs_prompt("  x "), std::string(kVokabular) + "   x");
}

TEST(DiktatText, ThreadsFollowTheProcessors) {
  // Half the processors, rounded down and held between 2 and 8: 7 gives 3, 17 gives 8, and 0 gives
  // the minimum.
  const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {4, 2}, {5, 2}, {6, 3},
                                            {7, 3}, {12, 6}, {16, 8}, {17, 8}, {32, 8}};
  for (auto [p, t] : cases) EXPECT_EQ(thread_count(p), t) << p;
}

TEST(DiktatText, AudioContextFollowsTheLength) {
  // The values follow samples / 320, rounded up, plus 64, held between 256 and 1500: 432'000 / 320
  // = 1350 gives 1414, while 460'800 would give 1504 and is capped.
  const std::pair<std::size_t, int> cases[] = {
      {19'200, 256},   // 1 s padded to 1.2 s
      {61'440, 256},   // 3.84 s
      {61'760, 257},   // 3.86 s
      {61'441, 257},   // a sample more rounds up
      {432'000, 1414}, // 27 s
      {460'800, 1500},
      {480'000, 1500},
  };
  for (auto [n, ctx] : cases) EXPECT_EQ(audio_context(n), ctx) << n;
}

TEST(DiktatText, PaddingAndMilliseconds) {
  std::vector<float> kurz(16'000, 0.5f);
  pad_to_minimum(kurz);
  ASSERT_EQ(kurz.size(), kMindestProben);
  EXPECT_EQ(kurz[15'999], 0.5f);
  // The padding is silence appended after the sound, which keeps its place at the front.
  EXPECT_EQ(kurz[16'000], 0.0f);
  std::vector<float> lang(20'000, 0.5f);
  pad_to_minimum(lang);
  EXPECT_EQ(lang.size(), 20'000u);

  EXPECT_EQ(ton_ms(110'250, 44'100.0f), 2500u);
  EXPECT_EQ(ton_ms(120'000, 48'000.0f), 2500u);
  // 47 samples at 48 kHz last just under a millisecond, and fractions are cut off, not rounded.
  EXPECT_EQ(ton_ms(47, 48'000.0f), 0u);
  EXPECT_EQ(ton_ms(0, 48'000.0f), 0u);
  // 2^40 samples at 1000 Hz are as many milliseconds, too many for 32 bits; the result stays at
  // the largest value instead of wrapping round.
  EXPECT_EQ(ton_ms(std::size_t{1} << 40, 1000.0f), 4'294'967'295u);
  EXPECT_EQ(rechen_ms(std::chrono::microseconds(2'999'999)), 2999u);
  // 60 days are 5'184'000'000 ms, which is capped in the same way.
  EXPECT_EQ(rechen_ms(std::chrono::hours(24 * 60)), 4'294'967'295u);
}

}  // namespace
}  // namespace korvex::diktat
