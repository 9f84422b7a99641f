/*
 * Supplies the small building blocks that the briefing's fetches share. A fetch builds its client
 * and requests here, encodes symbols for the address, and passes the numbers it gets back through
 * the reading and rounding functions. Those answer with nothing instead of a NaN or an infinity,
 * so a caller has to handle the empty case but not odd values. Apart from the service table and
 * the clock, the results depend on the arguments alone.
 */
#include "modules/briefing/briefing_sources.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/service_urls.hpp"
#include "platform/url_segment.hpp"

namespace korvex::briefing {

namespace {

// Matched exactly and by case. A symbol without an entry, such as AAPL, is shown as it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kLabels = {{
    {"SPY", "S&P 500 \u00B7 SPY"},
    {"QQQ", "Nasdaq 100 \u00B7 QQQ"},
    {"^DJI", "Dow Jones"},
    {"^VIX", "VIX"},
    {"DX-Y.NYB", "Dollar-Index"},
    {"EURUSD=X", "EUR/USD"},
    {"GBPUSD=X", "GBP/USD"},
    {"USDJPY=X", "USD/JPY"},
    {"USDCHF=X", "USD/CHF"},
    {"BTC-USD", "BTC/USD"},
    {"ETH-USD", "ETH/USD"},
    {"GC=F", "Gold"},
    {"CL=F", "\u00D6l (WTI)"},
    {"ES=F", "ES \u00B7 S&P-Future"},
    {"NQ=F", "NQ \u00B7 Nasdaq-Future"},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

BriefingEndpoints BriefingEndpoints::standard() {
  using platform::Service;
  const auto& urls = platform::service_urls();
  return {urls.url(Service::yahoo), urls.url(Service::fmp), urls.url(Service::fred), urls.url(Service::databento),
          urls.url(Service::hyperliquid)};
}

std::expected<platform::HttpClient, std::string> briefing_http_client() {
  platform::HttpClientOptions options;
  options.limit = kRequestLimit;
  return platform::HttpClient::create(std::move(options));
}

platform::HttpRequest briefing_request(std::string method, std::string url) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("User-Agent", std::string(kUserAgent));
  return request;
}

// The second argument keeps "=" as it is: EURUSD=X stays unchanged, while ^DJI becomes %5EDJI.
std::string encode_symbol(std::string_view symbol) { return platform::percent_encode(symbol, "="); }

std::string quote_label(std::string_view symbol) {
  for (const auto& [known, label] : kLabels)
    if (known == symbol) return std::string(label);
  return std::string(symbol);
}

std::string today_utc_date(const SystemClock& clock) {
  using namespace std::chrono;
  auto now = clock();
  if (now < system_clock::time_point{}) now = system_clock::time_point{};
  const year_month_day day{floor<days>(now)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::optional<double> round_price(double price) {
  // 1.23456 becomes 12345.6, then 12346, then 1.2346. A huge price can overflow to infinity in the
  // multiplication, which the check below turns into nothing.
  const double rounded = std::round(price * 10000.0) / 10000.0;
  if (!std::isfinite(rounded)) return std::nullopt;
  return rounded;
}

std::optional<double> change_percent(double price, double previous) {
  if (previous == 0) return std::nullopt;
  // One scaling covers both the percent and the two decimals: 101.234 against 100 gives 0.01234,
  // then 123.4, then 123, then 1.23. A NaN in either argument passes the zero test above and is
  // caught below.
  const double change = std::round((price - previous) / previous * 10000.0) / 100.0;
  if (!std::isfinite(change)) return std::nullopt;
  return change;
}

// Checks the shape by hand before converting, because from_chars on its own would also accept
// "inf" and "nan". ".5" and "5." pass; "." fails for want of a digit, and spaces are refused
// anywhere.
std::optional<double> read_decimal_text(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t number_start = at;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent_digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // from_chars takes no leading "+"; the sign is put back afterwards.
  double value = 0;
  // "-1.5e3" has number_start 1, so from_chars sees "1.5e3", gives 1500, and the sign makes it
  // -1500.
  const char* first = text.data() + number_start;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  // A well-formed text can still fail here: 1e999 lies outside the range of a double.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (number_start > 0 && text[0] == '-') value = -value;
  return value;
}

}  // namespace korvex::briefing
