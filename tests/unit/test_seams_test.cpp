// The seams that relax a downloaded file's expected size and digest, and the
// one that holds the reconciliation loop back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/test_seams.hpp"
#include "support/scoped_env.hpp"

namespace korvex::platform {
namespace {

// Sixty-four lowercase hex digits, the length of a SHA-256 written as text. The refused rows below
// shorten it, lengthen it or change one property of it.
const std::string kDigest(64, 'a');

TEST(ExpectedFileSeam, ReadsBytesAndDigest) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The accepted form is a decimal byte count, a colon and exactly 64 lowercase hex digits. A
  // count of 0 is valid, while a sign, a stray letter or 23 digits, more than 64 bits can hold,
  // refuse the whole text.
  for (const auto& c : std::vector<Case>{
           {"123:" + kDigest, true},
           {"0:" + kDigest, true},
           {":" + kDigest, false},
           {"12x:" + kDigest, false},
           {"-1:" + kDigest, false},
           {"123" + kDigest, false},
           {"123:" + std::string(63, 'a'), false},
           {"123:" + std::string(65, 'a'), false},
           {"123:" + std::string(64, 'A'), false},
           {"123:" + std::string(63, 'a') + "g", false},
           {"99999999999999999999999:" + kDigest, false},
       }) {
    SCOPED_TRACE(c.text);
    auto file = parse_expected_file(c.text);
    EXPECT_EQ(file.has_value(), c.accepted);
  }
  auto file = parse_expected_file("123:" + kDigest);
  EXPECT_EQ(file->bytes, 123u);
  EXPECT_EQ(file->sha256, kDigest);
}

// The probe variable keeps its valid value through all three steps, so the differing results can
// only come from KORVEX_TESTHOOKS: unset and "0" both hide it, "1" lets it through.
TEST(ExpectedFileSeam, ActsOnlyWithTheTestHooks) {
  ::setenv("KORVEX_TEST_SEAM_PROBE", ("5:" + kDigest).c_str(), 1);
  ::unsetenv("KORVEX_TESTHOOKS");
  EXPECT_FALSE(expected_file_seam("KORVEX_TEST_SEAM_PROBE").has_value());
  ::setenv("KORVEX_TESTHOOKS", "0", 1);
  EXPECT_FALSE(expected_file_seam("KORVEX_TEST_SEAM_PROBE").has_value());
  ::setenv("KORVEX_TESTHOOKS", "1", 1);
  auto file = expected_file_seam("KORVEX_TEST_SEAM_PROBE");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->bytes, 5u);
  ::unsetenv("KORVEX_TESTHOOKS");
  ::unsetenv("KORVEX_TEST_SEAM_PROBE");
}

TEST(AbgleichSchleifeSeam, HoldsTheLoopBackOnlyWithTheTestHooksAndExactlyOne) {
  struct Case {
    std::optional<std::string> hooks, value;
    bool held;
  };
  // Both variables must be exactly "1". Another non-empty word such as "ja" does not hold the
  // loop.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "1", false},
           {"0", "1", false},
           {"1", std::nullopt, false},
           {"1", "0", false},
           {"1", "ja", false},
           {"1", "1", true},
       }) {
    // A dash in the trace stands for a variable with no value.
    SCOPED_TRACE(c.hooks.value_or("-") + " " + c.value.value_or("-"));
    test::ScopedEnv hooks("KORVEX_TESTHOOKS", c.hooks);
    test::ScopedEnv value("KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE", c.value);
    EXPECT_EQ(abgleich_schleife_angehalten(), c.held);
  }
}

}  // namespace
}  // namespace korvex::platform
