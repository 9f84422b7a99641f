// The compact dump allocated once: the same text as the library's own dump,
// into a text whose room was reserved up front and never grew.
#include "app/json_dump.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korvex::json_dump {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonDump, SameTextInOneAllocation) {
  const std::string control = std::string("a\0b\x01\x1f\n\t\r", 8);
  const struct {
    const char* name;
    Json value;
  } cases[] = {
      {"empty object", Json::object()},
      {"empty array", Json::array()},
      {"empty text", ""},
      {"quotes and backslashes", R"(say "\" \\ "\")"},
      {"every control character as its own escape", control},
      {"control characters in a key", {{control, 1}, {"\"", "\\"}}},
      {"valid UTF-8 of every width", "äöü € 𝄞 Grüße"},
      {"broken UTF-8 replaced", std::string("\xff\xfe ok \xc3 end \xe2\x82 \xf0\x9f\x98")},
      {"numbers at their widest", Json::array({std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::uint64_t>::max(), -1.2345678901234567e-300,
                                               1.7976931348623157e308, std::numeric_limits<double>::quiet_NaN()})},
      {"literals", Json::array({true, false, nullptr})},
      {"bytes", Json::binary({0, 127, 255, 200}, 7)},
      {"member order kept, nested",
       {{"z", 1}, {"a", Json::array({Json::object(), Json::array({"x"})})}, {"m", {{"k", "v"}}}}},
      {"a long text", std::string(100'000, 'Q') + "\"" + std::string(50'000, '\\')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = kompakt(c.value);
    EXPECT_EQ(text, c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    // The room reserved up front held the whole text: it never had to grow.
    EXPECT_GE(laenge_hoechstens(c.value), text.size());
    std::string reserved;
    reserved.reserve(laenge_hoechstens(c.value));
    EXPECT_EQ(text.capacity(), reserved.capacity());
  }
}

// The bound stays close for the bulk of a request body (base64 and plain
// text), so the reserved room is not much larger than the text.
TEST(JsonDump, TheBoundIsTightForPlainText) {
  const Json body = {{"data", std::string(1'000'000, 'A')}, {"text", std::string(1'000, 'x')}};
  EXPECT_LE(laenge_hoechstens(body), kompakt(body).size() + 64);
}

}  // namespace
}  // namespace korvex::json_dump
