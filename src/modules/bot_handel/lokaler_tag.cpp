/*
 * Finds a local date by adding the zone's offset to the Unix second and working out the calendar
 * date of the resulting day number. `LokaleTage::tag` remembers the last UTC day and its offset,
 * so it is fastest when times of one day arrive together. Each call may change that state, so
 * threads need an object each.
 */
#include "modules/bot_handel/lokaler_tag.hpp"

#include <ctime>

namespace korvex::bot_handel {
namespace {

constexpr std::int64_t kTag = 86'400;
constexpr std::int64_t kAb = 31'536'000;       // 1971-01-01 00:00:00 UTC
constexpr std::int64_t kBis = 2'145'916'800;   // 2038-01-01 00:00:00 UTC

long versatz(std::int64_t sekunde) {
  const std::time_t t = static_cast<std::time_t>(sekunde);
  std::tm lokal{};
  localtime_r(&t, &lokal);
  return lokal.tm_gmtoff;
}

// The civil date of a day number since 1970-01-01 (proleptic Gregorian).
LokalerTag datum(std::int64_t tage) {
  // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 becomes
  // 719468: era 4, `yoe` 369, `doy` 306, `mp` 10, hence 1970-01-01.
  tage += 719'468;
  const std::int64_t era = (tage >= 0 ? tage : tage - 146'096) / 146'097;
  const std::int64_t doe = tage - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int tag = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int monat = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const auto jahr = static_cast<std::int32_t>(yoe + era * 400 + (monat <= 2 ? 1 : 0));
  LokalerTag out;
  out.jahr = jahr;
  auto ziffern = [&out](int stelle, int wert, int anzahl) {
    for (int i = anzahl - 1; i >= 0; --i, wert /= 10) out.text[static_cast<std::size_t>(stelle + i)] = static_cast<char>('0' + wert % 10);
  };
  ziffern(0, jahr, 4);
  out.text[4] = '-';
  ziffern(5, monat, 2);
  out.text[7] = '-';
  ziffern(8, tag, 2);
  return out;
}

std::int64_t abgerundet(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

std::optional<LokalerTag> LokaleTage::tag(std::int64_t sekunde) {
  if (sekunde < kAb || sekunde >= kBis) return std::nullopt;
  const std::int64_t utc_tag = sekunde / kTag;
  // The initial -1 never matches, because accepted seconds give day 365 or later.
  if (utc_tag != utc_tag_) {
    utc_tag_ = utc_tag;
    // Equal at both ends of the day: no change of offset within it (zones
    // change their offset at most once a day).
    const long am_anfang = versatz(utc_tag * kTag);
    // With 3600 at the start and 7200 at the end nothing is kept, and each second of that day asks
    // the zone itself.
    versatz_ = am_anfang == versatz(utc_tag * kTag + kTag - 1) ? std::optional<long>(am_anfang) : std::nullopt;
  }
  const long v = versatz_ ? *versatz_ : versatz(sekunde);
  return datum(abgerundet(sekunde + v, kTag));
}

}  // namespace korvex::bot_handel
