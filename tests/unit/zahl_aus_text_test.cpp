/*
 * Pins down how text becomes a double at two levels. zahl_aus_text accepts white space around the
 * number and turns unreadable text into 0, so its callers cannot tell "abc" from "0".
 * als_gleitkommazahl is stricter and reports unreadable text as nullopt.
 */
#include "modules/bot_handel/zahl_aus_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace korvex::bot_handel {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Values are compared exactly, without tolerance. 1e400 lies above the range of double and must
// give infinity, while 1e-400 lies below it and must give 0.
TEST(ZahlAusText, ReadsDecimalTextsAndCountsTheRestAsZero) {
  struct Case {
    std::string text;
    double zahl;
  };
  for (const auto& c : std::vector<Case>{
           {"1.5", 1.5},
           {"  -0.25\t", -0.25},
           {"+3", 3.0},
           {"1.", 1.0},
           {".5", 0.5},
           {"2e3", 2000.0},
           {"2E-3", 0.002},
           {"0.0000000049", 0.0000000049},
           {"1e400", inf},
           {"-1e400", -inf},
           {"1e-400", 0.0},
           {"INF", inf},
           {"-Infinity", -inf},
           {"+inf", inf},
           // Texts that do not read count as 0.
           {"", 0.0},
           {"   ", 0.0},
           {"abc", 0.0},
           {"1,5", 0.0},
           {"1 000", 0.0},
           {"1.000,5", 0.0},
           {"++1", 0.0},
           {"+-1", 0.0},
           {"+", 0.0},
           {".", 0.0},
           {"e5", 0.0},
           {"0x10", 0.0},
           {"nan(1)", 0.0},
           {"infinit", 0.0},
           {"1.5x", 0.0},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zahl_aus_text(c.text), c.zahl);
  }
  // Stands outside the table because NaN never equals itself, so EXPECT_EQ would fail.
  EXPECT_TRUE(std::isnan(zahl_aus_text(" NaN ")));
}

TEST(ZahlAusText, TheRuleItselfTakesNoWhiteSpace) {
  EXPECT_EQ(als_gleitkommazahl("7.25"), 7.25);
  EXPECT_EQ(als_gleitkommazahl(" 7.25"), std::nullopt);
  EXPECT_EQ(als_gleitkommazahl("7.25 "), std::nullopt);
  EXPECT_EQ(als_gleitkommazahl(""), std::nullopt);
}

}  // namespace
}  // namespace korvex::bot_handel
