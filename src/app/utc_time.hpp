#pragma once
// UTC time texts of the status records: 2026-03-05T07:08:09Z.
#include <chrono>
#include <string>

namespace korvex {

// Whole seconds, fields zero-padded (year to four digits); an instant before
// 1970-01-01 counts as 1970-01-01T00:00:00Z.
std::string iso_utc(std::chrono::system_clock::time_point instant);

// The system clock now, as `iso_utc`.
std::string now_iso_utc();

}  // namespace korvex
