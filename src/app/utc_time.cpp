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

}  // namespace korvex
