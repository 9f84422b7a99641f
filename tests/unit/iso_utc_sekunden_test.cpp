// Second counts as UTC time texts on the proleptic Gregorian calendar, over
// the whole signed 64-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/utc_time.hpp"

namespace korvex {
namespace {

// Pairs second counts with the exact text iso_utc_sekunden must return, and one loop compares them
// all.
struct Case {
  std::int64_t sekunden;
  std::string text;
};

TEST(IsoUtcSekunden, EveryCountHasItsText) {
  // Counts before 1970 round down to the earlier day, so -1 is the last second of 1969. 3723
  // seconds are 1 h 2 min 3 s. Year 0 exists, years are padded to four digits, and longer ones
  // carry no plus sign.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {86'400, "1970-01-02T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86'400, "1969-12-31T00:00:00Z"},
      {-86'401, "1969-12-30T23:59:59Z"},
      {1704067200, "2024-01-01T00:00:00Z"},
      {1735689600, "2025-01-01T00:00:00Z"},
      {951782400 + 3723, "2000-02-29T01:02:03Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},
      {-11670998400, "1600-02-29T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62135596801, "0000-12-31T23:59:59Z"},
      {-62198755200, "-0001-01-01T00:00:00Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04T15:30:07Z"},
      {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27T08:29:52Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_utc_sekunden(c.sekunden), c.text) << c.sekunden;
}

}  // namespace
}  // namespace korvex
