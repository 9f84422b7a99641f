/*
 * Turns points in time into UTC texts by two routes. iso_utc takes a clock instant, leans on the
 * chrono calendar types and clamps early instants to the epoch. iso_utc_sekunden takes a signed
 * count, splits it into day and time of day, and gets the date from datum_aus_tagen by integer
 * arithmetic.
 */
#include "app/utc_time.hpp"

#include <fmt/format.h>

namespace korvex {

std::string iso_utc(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(instant);
  if (seconds.time_since_epoch().count() < 0) seconds = sys_seconds{};
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::string now_iso_utc() { return iso_utc(std::chrono::system_clock::now()); }

UtcDatum datum_aus_tagen(std::int64_t tage) {
  tage += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down; doe then
  // stays within 0..146096.
  const std::int64_t era = (tage >= 0 ? tage : tage - 146096) / 146097;
  const auto doe = static_cast<unsigned>(tage - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned tag = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 belong to the next calendar year: day 0 gives mp 10,
  // month 1, year 1969 + 1.
  const unsigned monat = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t jahr = static_cast<std::int64_t>(yoe) + era * 400 + (monat <= 2 ? 1 : 0);
  return {jahr, monat, tag};
}

std::string iso_utc_sekunden(std::int64_t sekunden) {
  constexpr std::int64_t kTag = 86'400;
  std::int64_t tage = sekunden / kTag;
  std::int64_t rest = sekunden % kTag;
  // -1 second splits into 0 and -1, corrected to day -1 and 86399: 1969-12-31T23:59:59Z.
  if (rest < 0) {  // rounded down, also before the epoch
    --tage;
    rest += kTag;
  }
  const auto d = datum_aus_tagen(tage);
  const auto uhr = fmt::format("{:02}-{:02}T{:02}:{:02}:{:02}Z", d.monat, d.tag, rest / 3600, rest / 60 % 60, rest % 60);
  // The sign is written apart because a width of four would count it: -1 would become "-001".
  if (d.jahr < 0) return fmt::format("-{:04}-{}", -d.jahr, uhr);
  return fmt::format("{:04}-{}", d.jahr, uhr);
}

}  // namespace korvex
