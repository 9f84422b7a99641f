// The built-in handbook: its outline in order, and every name it quotes as
// the page shows it — a name the German page texts do not hold is a wrong
// name, unless a later view brings it (the short list below only shrinks).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/claude_stand/system_prompt.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/file_text.hpp"

namespace korvex::claude_stand {
namespace {

// Texts of views that are not built yet. Each entry fails once the German
// page texts hold it, so it is taken off the list then.
const std::set<std::string> kSpaetereTexte{
    "Immer das neueste …", "Pause",
};

// Walks through nested objects and arrays and collects the string values. Keys are not collected,
// and numbers, booleans and null are passed over. The set merges texts that occur more than once.
void collect_texts(const nlohmann::json& value, std::set<std::string>& texts) {
  if (value.is_string()) texts.insert(value.get<std::string>());
  else if (value.is_structured())
    for (const auto& element : value) collect_texts(element, texts);
}

// Reads the German texts from the source tree, so the test follows the file as it is now. Invalid
// JSON throws and fails the test that called this.
std::set<std::string> page_texts() {
  std::set<std::string> texts;
  collect_texts(nlohmann::json::parse(test::read_file_text(std::string(KORVEX_SOURCE_DIR) + "/web/i18n/de.json")),
                texts);
  return texts;
}

// Every „…“ of the text (not nested).
std::vector<std::string> quoted_names(std::string_view text) {
  // Each mark takes several bytes in UTF-8, so the scan moves on by the size of the mark, not by
  // one.
  constexpr std::string_view auf = "„", zu = "“";
  std::vector<std::string> names;
  // For „A“ und „B“ the first pass takes A, the search resumes behind its closing mark and the
  // second pass takes B.
  for (auto at = text.find(auf); at != std::string_view::npos; at = text.find(auf, at)) {
    const auto start = at + auf.size();
    const auto end = text.find(zu, start);
    // An opening mark without a closing one ends the scan; the names found so far are kept.
    if (end == std::string_view::npos) break;
    names.emplace_back(text.substr(start, end - start));
    at = end + zu.size();
  }
  return names;
}

// The whole list is compared at once, so a heading that is missing, added, renamed or moved fails
// the test. A new section of the handbook therefore needs its line here.
TEST(ClaudeHandbuch, OutlineInOrder) {
  const std::vector<std::string> outline{
      "# Korvex·Core — Handbuch für Claude in der App",
      "## Deine Rolle",
      "## Was Korvex·Core ist",
      "## Was der Nutzer braucht, bevor es losgeht",
      "## Die Tabs",
      "## Die geführte Einrichtung (am Handy)",
      "## Der Weg vom ersten Start bis zum laufenden Bot",
      "## Claude verbinden (Tab „Setup“)",
      "## Korvex·Scan startklar",
      "## Server anlegen und verbinden (Tab „Bots“ → „Server-Zugang“, einmal)",
      "## Steuer-Passwort festlegen (Tab „Bots“ → „VPS-Verbindung“)",
      "### Telegram einrichten",
      "## Korvex·Core Control für Handy und Tablet (Tab „Bots“, empfohlen)",
      "## Strategie finden (Tab „Korvex·Scan“)",
      "## Unterkonto für diesen Bot",
      "## Bot einrichten (unter dem Abschlussbericht)",
      "## Bot starten",
      "## Überwachung",
      "## Bei Korvex·Signal angemeldet",
      "## Unterkonto und API-Schlüssel je Börse",
      "### Binance",
      "### Bybit",
      "### Bitget",
      "### OKX",
      "### MEXC",
      "### Gate",
      "### BingX",
      "### KuCoin",
      "### Crypto.com",
      "## Im Alltag (Tab „Bots“)",
      "## Regeln, die der Nutzer verstehen muss",
      "## Sicherheit des Nutzers: raten, nicht verwalten",
      "## Wie alles zusammenhängt — Sicherheit und „Was passiert, wenn …“",
      "## Wenn etwas nicht klappt",
      "## Was du nicht tust",
  };
  std::vector<std::string> headings;
  std::istringstream lines{std::string(claude_handbuch())};
  // A line counts as a heading when its first character is "#", whatever its level.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("#")) headings.push_back(line);
  EXPECT_EQ(headings, outline);
}

// Each of the twelve setup steps must open its section with its own number. A step that is
// inserted or moved changes the numbers behind it, both in the handbook and in this table.
TEST(ClaudeHandbuch, StepSectionsCarryTheStationNumbers) {
  const std::string text(claude_handbuch());
  // The start of a heading is enough, because the search below compares only that much: "## Claude
  // verbinden" also finds the heading with the tab name behind it.
  const std::vector<std::pair<std::string, int>> schritte{
      {"## Claude verbinden", 1},          {"## Korvex·Scan startklar", 2},   {"## Server anlegen und verbinden", 3},
      {"## Steuer-Passwort festlegen", 4}, {"### Telegram einrichten", 5},    {"## Korvex·Core Control für Handy", 6},
      {"## Strategie finden", 7},          {"## Unterkonto für diesen Bot", 8}, {"## Bot einrichten", 9},
      {"## Bot starten", 10},              {"## Überwachung", 11},            {"## Bei Korvex·Signal angemeldet", 12},
  };
  for (const auto& [kopf, nr] : schritte) {
    // The line feed in front ties the match to the start of a line, so the same words inside a
    // paragraph do not count.
    const auto at = text.find("\n" + kopf);
    ASSERT_NE(at, std::string::npos) << kopf;
    // The section's text begins after the first blank line behind the heading. The search starts
    // at at + 1 to skip the line feed that was matched before the heading.
    const auto body = text.find("\n\n", at + 1);
    EXPECT_TRUE(text.substr(body + 2).starts_with("Schritt " + std::to_string(nr) + " von 12"))
        << kopf << ": " << text.substr(body + 2, 40);
  }
}

// These facts are written out here as plain text, so a change of one in the handbook has to be
// repeated in this list.
TEST(ClaudeHandbuch, FixedFacts) {
  const std::string text(claude_handbuch());
  for (const char* fakt : {"Höchstens drei Bilder je Frage", "alle 20 Sekunden", "jede Minute", "Ubuntu 26.04",
                           "2 GB Arbeitsspeicher", "x86-Prozessor", "öffentliche IPv4-Adresse",
                           "höchstens einmal pro Minute", "Mindestens 20 Zeichen", "15 %"})
    EXPECT_NE(text.find(fakt), std::string::npos) << fakt;
  EXPECT_TRUE(text.ends_with("\n"));
}

// What the handbook tells of the program's own limits and messages follows
// the program: a changed limit or message text makes the handbook wrong.
TEST(ClaudeHandbuch, ProgramFactsFollowTheCode) {
  const std::string text(claude_handbuch());
  // The handbook has to quote only the first sentence of this message, full stop included; what
  // follows may change freely.
  const std::string_view zertifikat = vps_client::kZertifikatGeaendert;
  // The expected sentences are put together from the program's constants. When a port limit or the
  // minimum password length changes there, the search uses the new number and the old handbook
  // text no longer matches.
  const std::vector<std::string> fakten{
      std::string(bot_einrichtung::kNichtsAngelegt),
      fmt::format("kein Port zwischen {} und {} frei", bot_einrichtung::kErsterPort, bot_einrichtung::kLetzterPort),
      fmt::format("die App lehnt unter {} Zeichen ab", bot_einrichtung::kSteuerPasswortMindestlaenge),
      std::string(zertifikat.substr(0, zertifikat.find('.') + 1)),
  };
  for (const auto& fakt : fakten) EXPECT_NE(text.find(fakt), std::string::npos) << fakt;
}

TEST(ClaudeHandbuch, QuotedNamesArePageTexts) {
  const auto texts = page_texts();
  // The two size checks keep the test from passing on nothing: with no names found, the loop below
  // would have nothing to compare.
  ASSERT_GT(texts.size(), 100u);
  const auto names = quoted_names(claude_handbuch());
  ASSERT_GT(names.size(), 100u);
  // Remembers which entries of the later list the handbook really quotes, for the check at the
  // end.
  std::set<std::string> used_later;
  for (const auto& name : names) {
    if (kSpaetereTexte.contains(name)) used_later.insert(name);
    else EXPECT_TRUE(texts.contains(name)) << "„" << name << "“ is no German page text";
  }
  // The list is checked from both sides: an entry must still be absent from the page texts and
  // must still be quoted by the handbook, so no stale exception stays behind.
  for (const auto& later : kSpaetereTexte) {
    EXPECT_FALSE(texts.contains(later)) << "„" << later << "“ is a page text now: take it off the list";
    EXPECT_TRUE(used_later.contains(later)) << "„" << later << "“ is not used by the handbook";
  }
}

}  // namespace
}  // namespace korvex::claude_stand
