// The JSON text pieces against nlohmann's own compact dump of the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/json_text.hpp"

namespace korvex {
namespace {

// Compares the json_text writers, which append to a string, with the library's dump of the same
// value, so that text put together from pieces equals a full dump. Covered are strings with
// escapes and multi-byte characters, broken UTF-8, and integers and doubles at their limits.
TEST(JsonText, StringsAsTheDumpWritesThem) {
  const std::vector<std::string> texte = {"",       "BTC",          "q\"uote", "back\\slash", "tab\tnew\nline",
                                          "\x01\x1f", "\x7f",         "Δ-Münze", "€",          "0x" + std::string(64, 'a'),
                                          " usdt ", "/slash"};
  for (const auto& text : texte) {
    std::string out = "[";
    json_text::string(out, text);
    EXPECT_EQ(out, "[" + nlohmann::ordered_json(text).dump()) << text;
  }
}

TEST(JsonText, BrokenUtf8ThrowsTheDumpsMessageAndAppendsNothing) {
  // 0xff is never valid in UTF-8; the other two end in the middle of a character.
  for (const std::string text : {std::string("ab\xff"), std::string("\xc3"), std::string("ok\xe2\x82")}) {
    std::string expected;
    try {
      (void)nlohmann::ordered_json(text).dump();
    } catch (const nlohmann::json::exception& e) {
      expected = e.what();
    }
    // Makes sure the library really threw, or the message below would be compared with an empty
    // text.
    ASSERT_FALSE(expected.empty());
    std::string out = "x";
    try {
      json_text::string(out, text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const nlohmann::json::exception& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(out, "x");
  }
}

TEST(JsonText, NumbersAsTheDumpWritesThem) {
  // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold, so a detour
  // through double would show.
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9'007'199'254'740'993},
                               std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    std::string out;
    json_text::integer(out, n);
    EXPECT_EQ(out, nlohmann::ordered_json(n).dump());
  }
  for (const double x : {0.0, -0.0, 1.0, 0.1, -0.25, 1e-7, 1.5e300, 0.9101999999999989, 123456789012345678.0,
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::nan("")}) {
    std::string out;
    json_text::number(out, x);
    EXPECT_EQ(out, nlohmann::ordered_json(x).dump()) << x;
  }
  std::string out;
  // Pins the text itself, independent of the library's dump.
  json_text::number(out, std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "null");
}

}  // namespace
}  // namespace korvex
