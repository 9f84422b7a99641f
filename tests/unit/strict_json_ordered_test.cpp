// The strict reader's ordered form: members in the order of the text, the
// same refusals as the plain form.
#include <gtest/gtest.h>

#include "app/strict_json.hpp"

namespace korvex {
namespace {

TEST(StrictJsonOrdered, KeepsTheTextsMemberOrderAtEveryDepth) {
  auto value = strict_json::parse_ordered(R"({"z":1,"a":{"y":[{"q":1,"b":2}],"c":3},"m":null})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"z":1,"a":{"y":[{"q":1,"b":2}],"c":3},"m":null})");
}

TEST(StrictJsonOrdered, RefusesWhatThePlainReaderRefuses) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":1,"b":2,"a":3})", "duplicate field `a`"},
      {R"({"x":{"a":1,"a":2}})", "duplicate field `a`"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
  };
  for (const auto& [text, expected] : cases) {
    auto got = strict_json::parse_ordered(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), expected) << text;
    EXPECT_EQ(strict_json::parse(text).error(), expected) << text;
  }
  // The same name in two different objects is no repetition.
  EXPECT_TRUE(strict_json::parse_ordered(R"({"a":{"a":1},"b":{"a":2}})"));
  // Keeping the last of repeated members, where asked.
  auto last = strict_json::parse_ordered(R"({"a":1,"b":2,"a":3})", strict_json::Duplicates::last_wins);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->dump(), R"({"a":3,"b":2})");
}

}  // namespace
}  // namespace korvex
