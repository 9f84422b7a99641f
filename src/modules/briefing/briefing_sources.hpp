#pragma once
// What the briefing's data collection shares between its fetches: the
// services' addresses, the HTTP client each fetch builds for itself, the
// display names of market symbols, the day asked for, and the rounding and
// number reading of prices.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace korvex::briefing {

inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; Korvex-Core/0.2)";
inline constexpr std::chrono::milliseconds kRequestLimit{8'000};

// Base addresses (no trailing slash) of the five services.
struct BriefingEndpoints {
  std::string yahoo;
  std::string fmp;
  std::string fred;
  std::string databento;
  std::string hyperliquid;  // main net
  // The process's service table.
  static BriefingEndpoints standard();
};

using SystemClock = std::function<std::chrono::system_clock::time_point()>;
inline std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

// One client per fetch: 8 seconds per request, all included.
std::expected<platform::HttpClient, std::string> briefing_http_client();
// A request that carries the briefing's user agent.
platform::HttpRequest briefing_request(std::string method, std::string url);

// Letters, digits and "-", ".", "=", "_", "~" stay; every other byte is %XX.
std::string encode_symbol(std::string_view symbol);
// The display name of a market symbol, or the symbol itself.
std::string quote_label(std::string_view symbol);

// Today's UTC date as 2025-03-07; a clock before 1970 gives 1970-01-01.
std::string today_utc_date(const SystemClock& clock = system_now);

// To 4 decimals, halves away from zero; nothing when the result is not finite.
std::optional<double> round_price(double price);
// (price − previous) ÷ previous × 100 to 2 decimals, halves away from zero;
// nothing when the previous value is zero or the result is not finite.
std::optional<double> change_percent(double price, double previous);

// A text that is a plain decimal number (sign, digits, point, exponent) with
// a finite value; "NaN", "inf", hexadecimal and anything else give nothing.
std::optional<double> read_decimal_text(std::string_view text);

}  // namespace korvex::briefing
