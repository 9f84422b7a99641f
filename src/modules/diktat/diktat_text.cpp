/*
 * Builds the recogniser's prompt, sizes a recognition and turns its segments into dictated text.
 * bereinigter_text joins the usable segments, drops remarks, evens out white space, tests for the
 * vocabulary echo, mends words and last looks for a repeat. Positions are byte offsets while text
 * limits count characters, and the code point helpers bridge the two.
 */
#include "modules/diktat/diktat_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/utf8_text.hpp"

namespace korvex::diktat {
namespace {

constexpr float kHoechstesKeineSprache = 0.6f;
constexpr std::size_t kPromptZeichen = 200;
constexpr std::size_t kWiederholungZeichen = 12;

struct Korrektur {
  std::string_view wort;
  std::string_view ersatz;
};
constexpr std::array<Korrektur, 2> kKorrekturen{{{"Claud", "Claude"}, {"Korvex·Cor", "Korvex·Core"}}};

// The code point that starts at `at` and its end.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  // Ill-formed bytes give a negative value but still move the index on, so loops over damaged text
  // end. `at` must lie before the end of the text.
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  return {static_cast<char32_t>(c < 0 ? 0xFFFD : c), static_cast<std::size_t>(i)};
}

// The code point that ends just before `end`.
char32_t code_point_before(std::string_view text, std::size_t end) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(end);
  UChar32 c = 0;
  // Needs `end` above 0; the caller tests for the start of the text first.
  U8_PREV(bytes, 0, i, c);
  return static_cast<char32_t>(c < 0 ? 0xFFFD : c);
}

// Brackets of both kinds share one depth; stars toggle; the five marks
// themselves always go.
std::string ohne_anmerkungen(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int tiefe = 0;
  bool stern = false;
  for (char c : text) {
    switch (c) {
      case '(':
      case '[': ++tiefe; break;
      case ')':
      // A closing bracket without an opener must not push the depth below 0, or the text after it
      // would be hidden.
      case ']': tiefe = std::max(0, tiefe - 1); break;
      case '*': stern = !stern; break;
      default:
        // An unclosed bracket or star swallows the rest: "gut (lacht" leaves "gut ".
        if (tiefe == 0 && !stern) out += c;
    }
  }
  return out;
}

// Runs of Unicode white space become single blanks, none at the ends.
std::string normalisiert(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool luecke = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, next] = code_point_at(text, at);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      // The blank is only noted here and written once another character follows, so "  a  b "
      // becomes "a b".
      luecke = !out.empty();
    } else {
      if (luecke) out += ' ';
      luecke = false;
      out.append(text.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

// Occurrences of `wort` that stand as a whole word (no letter or number on
// either side) become `ersatz`; the search walks left to right without overlap.
std::string ganzwort_ersetzt(std::string_view text, std::string_view wort, std::string_view ersatz) {
  std::string out;
  std::size_t from = 0;
  // `wort` must not be empty, or the search would stop advancing.
  for (std::size_t found; (found = text.find(wort, from)) != std::string_view::npos; from = found + wort.size()) {
    out.append(text.substr(from, found - from));
    const std::size_t end = found + wort.size();
    const bool frei_davor = found == 0 || !platform::is_letter_or_number(code_point_before(text, found));
    const bool frei_danach = end == text.size() || !platform::is_letter_or_number(code_point_at(text, end).first);
    // In "Claude" the match "Claud" is followed by a letter and stays; replacing it would give
    // "Claudee".
    out.append(frei_davor && frei_danach ? ersatz : wort);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string erkennungs_prompt(std::string_view sitzungstext) {
  const std::size_t zeichen = platform::character_count(sitzungstext);
  std::size_t start = 0;
  // Of 250 characters the first 50 are skipped by whole code points, so the cut can't split one.
  for (std::size_t skip = zeichen > kPromptZeichen ? zeichen - kPromptZeichen : 0; skip > 0; --skip)
    start = code_point_at(sitzungstext, start).second;
  std::string prompt(kVokabular);
  prompt += ' ';
  prompt.append(sitzungstext.substr(start));
  return std::string(platform::trim_white_space(prompt));
}

int thread_count(unsigned logical_processors) {
  // 12 processors give 6 threads, 4 give 2, and 32 are capped from 16 to 8.
  const unsigned half = logical_processors / 2;
  return static_cast<int>(std::min(half >= 3 ? half : 2u, 8u));
}

int audio_context(std::size_t padded) {
  // Rounds up before adding the 64: 160'000 samples give 500 + 64 = 564, while the minimum of
  // 19'200 gives 124 and is raised to 256.
  const std::size_t frames = (padded * 50 + 15'999) / 16'000 + 64;
  return static_cast<int>(std::clamp<std::size_t>(frames, 256, 1500));
}

void pad_to_minimum(std::vector<float>& samples) {
  if (samples.size() < kMindestProben) samples.resize(kMindestProben, 0.0f);
}

std::uint32_t ton_ms(std::size_t n, float rate) {
  const float ms = static_cast<float>(n) / rate * 1000.0f;
  // Phrased as a negation so that NaN, as from 0 samples at rate 0, also ends as 0.
  if (!(ms > 0.0f)) return 0;
  // Converting a float outside the target's range is undefined, so this test must precede the
  // cast.
  if (ms >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

std::uint32_t rechen_ms(std::chrono::nanoseconds elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string> bereinigter_text(std::span<const spracherkennung::Segment> segmente,
                                            std::string_view sitzungstext) {
  std::string roh;
  for (const auto& segment : segmente) {
    // A probability of exactly the limit still counts as speech.
    if (segment.no_speech_probability > kHoechstesKeineSprache) continue;
    if (!platform::is_valid_utf8(segment.text)) continue;
    roh += segment.text;
  }
  // Remarks go first because cutting one leaves two blanks: "ja (lacht) gut" turns into "ja  gut"
  // and then "ja gut".
  std::string text = normalisiert(ohne_anmerkungen(roh));
  // Only a text that equals the whole vocabulary is an echo; a dictated "Binance" passes.
  if (text.empty() || text == kVokabular) return std::nullopt;
  for (const auto& k : kKorrekturen) text = ganzwort_ersetzt(text, k.wort, k.ersatz);
  // Short repeats such as "ja" are kept as real speech. Length is counted in characters, so
  // "schönes Auto" has 12 and is refused as a repeat.
  if (sitzungstext.ends_with(text) && platform::character_count(text) >= kWiederholungZeichen) return std::nullopt;
  return text;
}

}  // namespace korvex::diktat
