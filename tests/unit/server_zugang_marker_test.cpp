// Reading marker lines out of a server script's output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::skript_marker {
namespace {

// Pins how a script's raw output is cut into lines and how those lines are then read in three
// ways: as an exact whole-line marker, as a prefix with a remainder, and as a list of steps.
// Literal text goes into free functions and the result is compared, so the tests share no state
// and can run in any order.
TEST(SkriptMarker, LinesSplitAtLineFeedWithCarriageReturnDropped) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  for (const auto& c : std::vector<Case>{
           {"a\nb\n", {"a", "b"}},
           {"a\r\nb", {"a", "b"}},
           {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
           {"a\r", {"a\r"}},  // a lone CR at the end is no line end
           {"a\rb\n", {"a\rb"}},
           {"", {}},
       }) {
    EXPECT_EQ(skript_zeilen(c.text), c.lines) << c.text;
  }
}

TEST(SkriptMarker, WholeLineMarkers) {
  EXPECT_TRUE(hat_zeile("SCHRITT a\r\nFERTIG\r\n", "FERTIG"));
  EXPECT_TRUE(hat_zeile("x\nFERTIG", "FERTIG"));
  // A blank on either side or a word in front defeats the match: the whole line is compared, not a
  // part of it.
  EXPECT_FALSE(hat_zeile("FERTIG \n", "FERTIG"));
  EXPECT_FALSE(hat_zeile(" FERTIG\n", "FERTIG"));
  EXPECT_FALSE(hat_zeile("NICHT FERTIG\n", "FERTIG"));
  EXPECT_FALSE(hat_zeile("", "FERTIG"));
}

TEST(SkriptMarker, PrefixMarkersAndLineValue) {
  struct Case {
    std::string text, prefix;
    // nullopt means no line has the prefix, "" means one has it with nothing behind it. The value
    // below folds both into the dash and also trims blanks, so a rest of "   " gives the dash too.
    std::optional<std::string_view> rest;
    std::string value;
  };
  for (const auto& c : std::vector<Case>{
           {"SCHRITT x\nTLSABDRUCK AB:CD:EF \r\n", "TLSABDRUCK ", "AB:CD:EF ", "AB:CD:EF"},
           {"TLSABDRUCK \nTLSABDRUCK AB\n", "TLSABDRUCK ", "", "—"},  // the first matching line decides
           {"WEG_ANTWORTET_NICHT    \n", "WEG_ANTWORTET_NICHT ", "   ", "—"},
           {"PANEL_BOTS 3\n", "PANEL_BOTS ", "3", "3"},
           {"panel_bots 3\n", "PANEL_BOTS ", std::nullopt, "—"},
           {"x PANEL_BOTS 3\n", "PANEL_BOTS ", std::nullopt, "—"},
           {"", "PANEL_BOTS ", std::nullopt, "—"},
       }) {
    EXPECT_EQ(nach_praefix(c.text, c.prefix), c.rest) << c.text;
    EXPECT_EQ(line_value(c.text, c.prefix), c.value) << c.text;
  }
}

TEST(SkriptMarker, StepLines) {
  // Ten lines, five steps: a doubled SCHRITT is stripped twice, FEHLER stays in the text, and
  // "SCHRITT " yields an empty step.
  const std::string output =
      "Reading package lists...\n"
      "SCHRITT Pakete: python3-venv nginx\r\n"
      "SCHRITT SCHRITT Python-Pakete\n"
      "SCHRITTWeiter\n"
      "FEHLER Wochenprüfung nicht eingeschaltet\n"
      "FEHLER\n"
      "  SCHRITT eingerückt\n"
      "SCHRITT \n"
      "FERTIG\n"
      "FERTIG \n";
  const std::vector<std::string> expected = {
      "Pakete: python3-venv nginx", "Python-Pakete", "FEHLER Wochenprüfung nicht eingeschaltet", "", "FERTIG",
  };
  EXPECT_EQ(schritte_lesen(output), expected);
  EXPECT_TRUE(schritte_lesen("nichts\n").empty());
}

}  // namespace
}  // namespace korvex::skript_marker
