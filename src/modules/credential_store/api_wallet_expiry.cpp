/*
 * Reads and writes calendar dates and rates how close an API wallet is to its expiry. The stored
 * text is parsed, the days from the caller's today are counted, and the count picks a colour for
 * the page. Because today is passed in, the rating itself does not depend on the clock;
 * local_today supplies the date for normal use.
 */
#include "modules/credential_store/api_wallet_expiry.hpp"

#include <fmt/format.h>

#include <ctime>

namespace korvex::credential_store {
namespace {

// Thresholds of the expiry colours, in seconds between the two midnights.
constexpr std::int64_t kSecondsPerDay = 86'400;
// 14 days left is critical, exactly 15 is already warn.
constexpr std::int64_t kCriticalBelow = 1'296'000;  // 15 days
// 30 days left is warn, exactly 31 is ok.
constexpr std::int64_t kWarnBelow = 2'678'400;      // 31 days

// Digits only, between `min` and `max` of them; nothing otherwise.
std::optional<int> number_of(std::string_view digits, std::size_t min, std::size_t max) {
  // The length limit also keeps the value small: the callers allow at most four digits, so the int
  // cannot overflow.
  if (digits.size() < min || digits.size() > max) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ApiWalletExpiry& expiry) {
  json = nlohmann::ordered_json::object();
  json["expires_at"] = expiry.expires_at;
  json["days_remaining"] = expiry.days_remaining;
  json["color"] = expiry.color;
}

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return Date{std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
              std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::optional<Date> parse_date(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto year = number_of(text.substr(0, first), 4, 4);
  const auto month = number_of(text.substr(first + 1, second - first - 1), 1, 2);
  // Takes everything after the second hyphen, so a third hyphen or an attached time makes the
  // parse fail.
  const auto day = number_of(text.substr(second + 1), 1, 2);
  if (!year || !month || !day) return std::nullopt;
  const Date date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                  std::chrono::day(static_cast<unsigned>(*day))};
  // Turns away days the calendar lacks, such as 2025-02-30.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_date(Date date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::optional<ApiWalletExpiry> api_wallet_expiry(std::string_view text, Date today) {
  const auto expiry = parse_date(text);
  if (!expiry) return std::nullopt;
  // Calendar days, so a change of the clock in between does not shift the count.
  const std::int64_t days = (std::chrono::sys_days(*expiry) - std::chrono::sys_days(today)).count();
  const std::int64_t seconds = days * kSecondsPerDay;
  // From 2025-03-01 to 2025-03-20 is 19 days or 1,641,600 s, which gives warn. A date in the past
  // has a negative count and is critical.
  const char* color = seconds < kCriticalBelow ? "critical" : seconds < kWarnBelow ? "warn" : "ok";
  return ApiWalletExpiry{format_date(*expiry), seconds / kSecondsPerDay, color};
}

}  // namespace korvex::credential_store
