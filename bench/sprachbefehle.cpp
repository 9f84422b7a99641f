// Matching a spoken command against the bare text work it cannot avoid, in
// the same run: `match_voice_command` over 10,000 transcripts of all nine
// languages (phrases between fillers and other words, capitals, punctuation,
// utterances that name nothing) against ICU lower-casing and splitting of the
// same transcripts at white space alone. Goal: at most 3×.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "modules/spracherkennung/sprachbefehle.hpp"
#include "modules/spracherkennung/sprachbefehle_tabelle.hpp"
#include "platform/utf8_text.hpp"
#include "support/stage.hpp"

namespace korvex {
namespace {

using spracherkennung::VoiceLanguage;

struct Utterance {
  std::string transcript;
  std::optional<std::string> language;
};

// Built from the tables themselves, the same list in every run.
std::vector<Utterance> utterances(std::size_t count) {
  static constexpr std::string_view kLaerm[] = {"jetzt", "und", "mir", "hmm", "ok", "42", "also", "eh"};
  static constexpr std::string_view kZeichen[] = {"", "!", "?", ".", ",", " …", "!!"};
  static constexpr std::string_view kTags[] = {"", "-DE", "-gb", "_BR", "-CN"};
  std::mt19937 zufall(20261217);
  const auto wahl = [&](std::size_t n) { return static_cast<std::size_t>(zufall() % n); };
  const auto sprachen = spracherkennung::voice_languages();
  std::vector<Utterance> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const VoiceLanguage& sprache = sprachen[i % sprachen.size()];
    std::string text;
    const auto wort = [&](std::string_view w) {
      if (!text.empty()) text += ' ';
      text += w;
    };
    for (std::size_t n = wahl(3); n > 0; --n) wort(sprache.fillers[wahl(sprache.fillers.size())]);
    if (wahl(3) == 0) wort(kLaerm[wahl(std::size(kLaerm))]);
    if (wahl(5) != 0) {  // one in five names nothing and walks the whole table
      const auto& eintrag = sprache.entries[wahl(sprache.entries.size())];
      wort(eintrag.phrases[wahl(eintrag.phrases.size())]);
    } else {
      wort(kLaerm[wahl(std::size(kLaerm))]);
    }
    if (wahl(2) == 0) wort(sprache.fillers[wahl(sprache.fillers.size())]);
    text += kZeichen[wahl(std::size(kZeichen))];
    if (wahl(4) == 0) text = platform::to_upper_case(text);
    out.push_back({std::move(text), std::string(sprache.code) + std::string(kTags[wahl(std::size(kTags))])});
  }
  return out;
}

// The words of the lower-cased text, split at Unicode white space.
std::size_t lower_and_split(std::string_view transcript, std::vector<std::string_view>& words) {
  const std::string lower = platform::to_lower_case(transcript);
  words.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t word_start = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (at > word_start) words.emplace_back(lower.data() + word_start, static_cast<std::size_t>(at - word_start));
      word_start = i;
    }
  }
  if (length > word_start) words.emplace_back(lower.data() + word_start, static_cast<std::size_t>(length - word_start));
  benchmark::DoNotOptimize(words.data());
  return words.size();
}

void BM_MatchVoiceCommand(benchmark::State& state) {
  const auto list = utterances(10'000);
  std::size_t recognised = 0;
  std::vector<std::string_view> words;
  bench::alternate(
      state,
      [&] {
        recognised = 0;
        for (const auto& u : list) {
          auto result = spracherkennung::match_voice_command(u.transcript, u.language);
          recognised += result.command.has_value();
          benchmark::DoNotOptimize(result);
        }
      },
      [&] {
        std::size_t total = 0;
        for (const auto& u : list) total += lower_and_split(u.transcript, words);
        benchmark::DoNotOptimize(total);
      });
  state.counters["erkannt"] = static_cast<double>(recognised);
  state.counters["goal_ratio_max"] = 3.0;
}
BENCHMARK(BM_MatchVoiceCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace korvex
