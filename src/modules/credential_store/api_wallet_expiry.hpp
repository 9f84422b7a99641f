#pragma once
// The API wallet's last day of validity as the trader types it, and how soon
// it runs out, counted on the local calendar.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::credential_store {

using Date = std::chrono::year_month_day;

// How soon an account's API wallet runs out.
struct ApiWalletExpiry {
  std::string expires_at;           // "%Y-%m-%d"
  std::int64_t days_remaining = 0;  // 0 on the last day, negative after it
  std::string color;                // "critical" (< 15 days), "warn" (15–30), "ok"
};
void to_json(nlohmann::ordered_json& json, const ApiWalletExpiry& expiry);

// Today's date on the local calendar.
Date local_today();

// A date typed as year-month-day (four-digit year; month and day with one or
// two digits); nothing for any other form or an impossible day.
std::optional<Date> parse_date(std::string_view text);
// "%Y-%m-%d", month and day with two digits.
std::string format_date(Date date);

// The expiry of a stored `api_valid_until`, counted in calendar days from
// `today`; nothing when the text is no date.
std::optional<ApiWalletExpiry> api_wallet_expiry(std::string_view text, Date today);

}  // namespace korvex::credential_store
