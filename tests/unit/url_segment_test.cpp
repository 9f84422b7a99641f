#include "platform/url_segment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex::platform {
namespace {

TEST(PercentEncodeSegment, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // a real bot token stays as it is
      {"7301946582:AAH3kq_Zx-9vYpLmN0tRsUwQe2d4Fg8jKbC", "7301946582:AAH3kq_Zx-9vYpLmN0tRsUwQe2d4Fg8jKbC"},
      {"a.b~c", "a.b~c"},
      // what would change the address: another step, a query, a fragment
      {"1:a/b", "1:a%2Fb"},
      {"1:a?b=c", "1:a%3Fb%3Dc"},
      {"1:a#b", "1:a%23b"},
      {"..", ".."},
      {"%41", "%2541"},
      {" +&;@", "%20%2B%26%3B%40"},
      {"\r\n", "%0D%0A"},
      {std::string("a\0b", 3), "a%00b"},
      {"ä", "%C3%A4"},
      {"\xFF", "%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode_segment(text), encoded) << text;
}

}  // namespace
}  // namespace korvex::platform
