#pragma once
// Local calendar dates of fill times, the same the database's
// date(s, 'unixepoch', 'localtime') and strftime('%Y', …) give, without a
// conversion per row: the zone's offset is looked up twice per UTC day and
// only a day whose offset changes is converted second by second.
#include <array>
#include <cstdint>
#include <optional>

namespace korvex::bot_handel {

struct LokalerTag {
  std::int32_t jahr = 0;
  std::array<char, 10> text{};  // YYYY-MM-DD
};

class LokaleTage {
 public:
  // The local date of Unix second `sekunde`; nothing for a time whose UTC year
  // lies outside 1971–2037, where the database maps the year to another one
  // before it asks the zone.
  std::optional<LokalerTag> tag(std::int64_t sekunde);

 private:
  std::int64_t utc_tag_ = -1;      // the UTC day the offset below holds for
  std::optional<long> versatz_;    // none: the offset changes within that day
};

}  // namespace korvex::bot_handel
