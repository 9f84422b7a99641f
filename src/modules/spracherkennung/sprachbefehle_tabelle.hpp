#pragma once
// The spoken commands of every interface language: the phrases that name a
// command and the filler words around them, as constants of the program.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace korvex::spracherkennung {

// One command of a language's table.
struct VoiceEntry {
  std::string_view id;
  std::optional<std::string_view> view;  // none for the two commands that open nothing
  std::span<const std::string_view> phrases;  // normalised form, in the order they are tried
};

inline constexpr std::size_t kVoiceCommandCount = 12;

struct VoiceLanguage {
  std::string_view code;
  std::span<const std::string_view> fillers;
  std::span<const VoiceEntry, kVoiceCommandCount> entries;  // the same command order in every language
};

// The nine languages, German first.
std::span<const VoiceLanguage> voice_languages();

// One of de, en, es, fr, it, pt, ru, tr, zh from a language tag such as
// "EN-gb"; anything else is "de".
std::string_view voice_language_code(std::string_view tag);

// The table of the language `voice_language_code` picks.
const VoiceLanguage& voice_keyword_table(std::string_view tag);

}  // namespace korvex::spracherkennung
