#include "modules/spracherkennung/sprachbefehle.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "modules/spracherkennung/sprachbefehle_tabelle.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::spracherkennung {
namespace {

// The page's notices are built from `command`; these texts stay German in every language.
constexpr std::string_view kErkannt = "Befehl erkannt: ";
constexpr std::string_view kNichtErkannt = "Befehl nicht erkannt.";
constexpr std::string_view kNichtsVerstanden = "Nichts verstanden.";

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

// The lower-cased text with letters and numbers of any script kept, white
// space, "-" and "_" as single blanks between words, and everything else
// (punctuation, apostrophes, symbols) dropped, so "s'il" reads "sil". Done in
// place: what is kept never outgrows what was read.
void filtern(std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t out = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    if (c == '-' || c == '_' || platform::is_white_space(static_cast<char32_t>(c))) {
      if (out > 0 && text[out - 1] != ' ') text[out++] = ' ';
    } else if (platform::is_letter_or_number(static_cast<char32_t>(c))) {
      for (std::int32_t k = start; k < i; ++k) text[out++] = text[static_cast<std::size_t>(k)];
    }
  }
  if (out > 0 && text[out - 1] == ' ') --out;
  text.resize(out);
}

// The words of the utterance without the language's fillers, joined by single
// blanks; an utterance of fillers alone keeps them all ("zu" still closes).
std::string befehlstext(std::string_view transcript, std::span<const std::string_view> fillers) {
  std::string text = platform::to_lower_case(transcript);
  filtern(text);
  const auto ist_fueller = [&](std::string_view wort) {
    return std::find(fillers.begin(), fillers.end(), wort) != fillers.end();
  };
  // The kept words move forward in place; when every word is a filler, all stay.
  std::size_t behalten = 0;
  bool eines = false;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const std::size_t laenge = end - from;
    if (!ist_fueller(std::string_view(text.data() + from, laenge))) {
      if (eines) text[behalten++] = ' ';
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(end),
                text.begin() + static_cast<std::ptrdiff_t>(behalten));
      behalten += laenge;
      eines = true;
    }
    from = end + 1;
  }
  if (eines) text.resize(behalten);
  return text;
}

// The phrase stands in the text as a run of whole words: it starts at one of
// the words and ends where a word ends.
bool enthaelt_woerter(std::string_view text, std::span<const std::size_t> wortanfaenge, std::string_view phrase) {
  for (const std::size_t at : wortanfaenge) {
    const std::size_t end = at + phrase.size();
    if (end > text.size()) break;
    if (text[at] == phrase.front() && text.compare(at, phrase.size(), phrase) == 0 &&
        (end == text.size() || text[end] == ' '))
      return true;
  }
  return false;
}

std::vector<std::size_t> wortanfaenge(std::string_view text) {
  std::vector<std::size_t> out{0};
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == ' ') out.push_back(at + 1);
  return out;
}

// Chinese is written without blanks: the phrase, its blanks left out, anywhere
// in the text, whose blanks are gone already.
bool enthaelt_ohne_leerzeichen(std::string_view ohne_leer, std::string_view phrase) {
  for (std::size_t start = 0; start < ohne_leer.size(); ++start) {
    std::size_t at = start;
    bool passt = true;
    for (char c : phrase) {
      if (c == ' ') continue;
      if (at == ohne_leer.size() || ohne_leer[at] != c) {
        passt = false;
        break;
      }
      ++at;
    }
    if (passt) return true;
  }
  return false;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const VoiceCommand& command) {
  json = nlohmann::ordered_json::object();
  json["id"] = command.id;
  json["view"] = text_or_null(command.view);
  json["phrases"] = command.phrases;
}

void to_json(nlohmann::ordered_json& json, const VoiceCommandResult& result) {
  json = nlohmann::ordered_json::object();
  json["command"] = text_or_null(result.command);
  json["view"] = text_or_null(result.view);
  json["transcript"] = result.transcript;
  json["matched"] = text_or_null(result.matched);
  json["message"] = result.message;
}

VoiceCommandResult match_voice_command(std::string_view transcript, const std::optional<std::string>& language) {
  const VoiceLanguage& sprache = voice_keyword_table(language ? std::string_view(*language) : "de");
  VoiceCommandResult result;
  result.transcript = transcript;
  std::string text = befehlstext(transcript, sprache.fillers);
  if (text.empty()) {
    result.message = kNichtsVerstanden;
    return result;
  }
  const bool chinesisch = sprache.code == "zh";
  if (chinesisch) std::erase(text, ' ');
  const auto anfaenge = chinesisch ? std::vector<std::size_t>() : wortanfaenge(text);
  // Table order decides, not the order of the words.
  for (const VoiceEntry& eintrag : sprache.entries) {
    for (std::string_view phrase : eintrag.phrases) {
      if (chinesisch ? !enthaelt_ohne_leerzeichen(text, phrase) : !enthaelt_woerter(text, anfaenge, phrase)) continue;
      result.command = std::string(eintrag.id);
      if (eintrag.view) result.view = std::string(*eintrag.view);
      result.matched = std::string(phrase);
      result.message = std::string(kErkannt) + *result.command;
      return result;
    }
  }
  result.message = kNichtErkannt;
  return result;
}

std::vector<VoiceCommand> voice_commands(const std::optional<std::string>& language) {
  const VoiceLanguage& sprache = voice_keyword_table(language ? std::string_view(*language) : "de");
  std::vector<VoiceCommand> out;
  out.reserve(sprache.entries.size());
  for (const VoiceEntry& eintrag : sprache.entries) {
    VoiceCommand command{std::string(eintrag.id), std::nullopt, {}};
    if (eintrag.view) command.view = std::string(*eintrag.view);
    command.phrases.assign(eintrag.phrases.begin(), eintrag.phrases.end());
    out.push_back(std::move(command));
  }
  return out;
}

}  // namespace korvex::spracherkennung
