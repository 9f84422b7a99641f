// Strict standard Base64: the encoder against RFC 4648's vectors, and the
// decoder refusing every text that is not the one canonical form.
#include <gtest/gtest.h>

#include <string>

#include "platform/base64.hpp"

namespace korvex {
namespace {

namespace b64 = platform::base64;

TEST(Base64, EncodesTheStandardVectorsAndReadsThemBack) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(b64::encode(bytes), text);
    auto back = b64::decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, bytes) << text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) EXPECT_EQ(b64::decode(b64::encode(all.substr(0, n))), all.substr(0, n));
}

TEST(Base64, RefusesEveryNonCanonicalTextWithItsOwnText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
      {"Zm=vYmFy", "Invalid symbol 61, offset 2."},  // padding inside the text
      {"Zm9v-mFy", "Invalid symbol 45, offset 4."},  // the URL-safe alphabet is another one
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Zm9v=", "Invalid symbol 61, offset 4."},     // padding after a full group
      {"Zg===", "Invalid symbol 61, offset 4."},     // one "=" too many
      {"Zm8==", "Invalid symbol 61, offset 4."},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // "h" leaves a bit set in the unused four
      {"Zm9=", "Invalid last symbol 57, offset 2."},   // "9" leaves bits in the unused two
  };
  for (const auto& [text, expected] : cases) {
    auto got = b64::decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), expected) << text;
  }
}

TEST(Base64, CutsIntoLinesOfSeventySixEachEndingWithALineFeed) {
  EXPECT_EQ(b64::in_lines(""), "");
  const std::string a76(76, 'A');
  EXPECT_EQ(b64::in_lines(a76), a76 + "\n");
  EXPECT_EQ(b64::in_lines(a76 + "BC"), a76 + "\nBC\n");
  EXPECT_EQ(b64::in_lines(a76 + a76), a76 + "\n" + a76 + "\n");
  EXPECT_EQ(b64::in_lines("abcdef", 4), "abcd\nef\n");
}

}  // namespace
}  // namespace korvex
