#pragma once
// UTC time texts of the status records: 2026-03-05T07:08:09Z.
#include <chrono>
#include <cstdint>
#include <string>

namespace korvex {

// Whole seconds, fields zero-padded (year to four digits); an instant before
// 1970-01-01 counts as 1970-01-01T00:00:00Z.
std::string iso_utc(std::chrono::system_clock::time_point instant);

// The system clock now, as `iso_utc`.
std::string now_iso_utc();

// A date on the proleptic Gregorian calendar.
struct UtcDatum {
  std::int64_t jahr;
  unsigned monat;  // 1..12
  unsigned tag;    // 1..31
};

// The date of a day count since 1970-01-01 (Hinnant's civil_from_days),
// exact for every 64-bit count, negative ones included.
UtcDatum datum_aus_tagen(std::int64_t tage);

// Any count of seconds since 1970-01-01 as "1969-12-31T00:00:00Z": the year
// zero-padded to four digits ("-0001" before year 1), the rest to two.
std::string iso_utc_sekunden(std::int64_t sekunden);

}  // namespace korvex
