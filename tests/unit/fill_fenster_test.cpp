// The window of the next fills request, for pages in either order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/bot_handel/handel_abholen.hpp"

namespace korvex::bot_handel {
namespace {

// A page of `size` entries; the given times first, the rest without "time".
Json page(std::vector<std::int64_t> times, std::size_t size) {
  Json out = Json::array();
  for (auto t : times) out.push_back({{"time", t}, {"tid", t}});
  while (out.size() < size) out.push_back({{"tid", 0}});
  return out;
}

TEST(FillFenster, EitherOrderMovesTheRightEnd) {
  struct Case {
    std::string name;
    Json seite;
    FillFenster fenster;
    std::optional<FillFenster> weiter;
  };
  const std::vector<Case> cases = {
      {"oldest first", page({10, 20, 30}, 3), {0, 100}, FillFenster{30, 100}},
      {"newest first", page({30, 20, 10}, 3), {0, 100}, FillFenster{0, 10}},
      {"one millisecond: on by one", page({40, 40, 40}, 3), {40, 100}, FillFenster{41, 100}},
      {"short page: the last", page({30, 20}, 2), {0, 100}, std::nullopt},
      {"no readable time", page({}, 3), {0, 100}, std::nullopt},
      {"times as texts", Json::array({{{"time", "30"}}, {{"time", "20"}}, {{"time", "10"}}}), {0, 100},
       FillFenster{0, 10}},
      // A service that answers beyond the asked end cannot hold the import in place.
      {"newest first beyond the end", page({130, 120, 110}, 3), {0, 100}, FillFenster{0, 99}},
      {"window used up", page({100, 100, 100}, 3), {100, 100}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto weiter = naechstes_fill_fenster(c.seite, c.fenster, 3);
    ASSERT_EQ(weiter.has_value(), c.weiter.has_value());
    if (weiter) {
      EXPECT_EQ(weiter->start, c.weiter->start);
      EXPECT_EQ(weiter->ende, c.weiter->ende);
    }
  }
}

TEST(FillFenster, NewestFirstNeedsFallingTimes) {
  EXPECT_TRUE(neueste_zuerst(page({30, 10}, 2)));
  EXPECT_FALSE(neueste_zuerst(page({10, 30}, 2)));
  EXPECT_FALSE(neueste_zuerst(page({10, 10}, 2)));
  EXPECT_FALSE(neueste_zuerst(page({}, 2)));
  EXPECT_FALSE(neueste_zuerst(Json::object()));
}

}  // namespace
}  // namespace korvex::bot_handel
