#include "platform/utf8_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace korvex::platform {
namespace {

TEST(Utf8Text, InvalidSequencesBecomeReplacementCharacters) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string bytes, text;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{
           {"plain ascii", "plain ascii", true},
           {"ä € 𝄞", "ä € 𝄞", true},
           {"a\xFF" "b", "a" + r + "b", false},
           {"\x80\x80", r + r, false},                       // lone continuation bytes: one each
           {"\xE2\x82", r, false},                           // cut short at the end: one for the whole start
           {"\xE2\x82" "x", r + "x", false},
           {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", r + "\U0001F600", false},
           {"\xC0\xAF", r + r, false},                       // overlong: C0 never starts a sequence
           {"\xE0\x80\xAF", r + r + r, false},               // overlong three-byte form
           {"\xED\xA0\x80", r + r + r, false},               // surrogate
           {"\xF4\x90\x80\x80", r + r + r + r, false},       // above U+10FFFF
           {"\xF5", r, false},
           {std::string("nul\0byte", 8), std::string("nul\0byte", 8), true},
           {"", "", true},
           {std::string(21, 'a') + "\xFF" + std::string(17, 'b') + "é", std::string(21, 'a') + r + std::string(17, 'b') + "é",
            false},
       }) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(decode_utf8_lossy_owned(std::string(c.bytes)), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8Text, FullCaseMappingBothWays) {
  struct Case {
    std::string text, lower, upper;
  };
  for (const auto& c : std::vector<Case>{
           {"ÄRGER Über", "ärger über", "ÄRGER ÜBER"},
           {"Straße", "straße", "STRASSE"},                  // one letter becomes two
           {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL"},  // dotted I keeps its dot, language-neutral
           {"ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2", "ΟΔΟΣ"},  // final sigma by context
           {"\u212A", "k", "\u212A"},                         // Kelvin sign
           {"ǅ", "ǆ", "Ǆ"},                                   // title-case digraph
           {"abc 123 !", "abc 123 !", "ABC 123 !"},
           {"𐐨𐐀", "𐐨𐐨", "𐐀𐐀"},                              // beyond the basic plane
           {"", "", ""},
           {"a\xFF", "a\uFFFD", "A\uFFFD"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_lower_case(c.text), c.lower);
    EXPECT_EQ(to_upper_case(c.text), c.upper);
  }
}

// Exactly the characters with Unicode's White_Space property are trimmed, at
// both ends, as ICU knows them.
TEST(Utf8Text, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    const std::string one(bytes, static_cast<std::size_t>(length));
    const std::string text = one + "x" + one;
    const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    ASSERT_EQ(trim_white_space(text), space ? "x" : text) << "U+" << std::hex << c;
  }
  EXPECT_EQ(trim_white_space(" \u00A0\u3000 "), "");
  EXPECT_EQ(trim_white_space("a \xFF"), "a \xFF");
}

// The character classes agree with ICU's properties for every code point,
// the shortcut for ASCII included.
TEST(Utf8Text, CharacterClassesFollowUnicodeProperties) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const auto type = u_charType(c);
    const bool letter_or_number = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                                  type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    ASSERT_EQ(is_letter_or_number(static_cast<char32_t>(c)), letter_or_number) << "U+" << std::hex << c;
    ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
        << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace korvex::platform
