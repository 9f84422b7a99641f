/*
 * Computes candles from a formula, so the same open time gives the same prices in every reply. The
 * klines handler splits the query into a map, checks its members one after another, chooses a
 * start on the interval's grid and adds rows until the limit or the clock is reached. Listings,
 * the pinned clock and the page hook sit in one state behind a mutex, written by the setters and
 * the two control routes and read by the klines handler.
 */
#include "fakes/binance_fake.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace korvex::test {
namespace {

constexpr std::int64_t kListing = 1572566400000;  // 2019-11-01T00:00:00Z

FakeReply binance_error(int status, int code, const std::string& msg) {
  return FakeReply::json(nlohmann::ordered_json{{"code", code}, {"msg", msg}}.dump(), status);
}

// Spelling is case-sensitive and "1M" is not in the table, so it is refused like an unknown
// interval.
std::optional<std::int64_t> interval_of(const std::string& text) {
  static const std::map<std::string, std::int64_t> kIntervals = {
      {"1m", 60'000},       {"3m", 180'000},      {"5m", 300'000},        {"15m", 900'000},
      {"30m", 1'800'000},   {"1h", 3'600'000},    {"2h", 7'200'000},      {"4h", 14'400'000},
      {"6h", 21'600'000},   {"8h", 28'800'000},   {"12h", 43'200'000},    {"1d", 86'400'000},
      {"3d", 259'200'000},  {"1w", 604'800'000}};
  const auto it = kIntervals.find(text);
  if (it == kIntervals.end()) return std::nullopt;
  return it->second;
}

// The whole text must be one number: "12x" stops at the x and gives nothing, as do an empty text
// and a value beyond 64 bits.
std::optional<std::int64_t> integer_of(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Nothing is percent-decoded. Of a repeated key the first value stays, since emplace does not
// overwrite; "a" and "a=" both give an empty value.
std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> query;
  const auto start = target.find('?');
  if (start == std::string::npos) return query;
  std::size_t at = start + 1;
  while (at <= target.size()) {
    auto end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    const auto equals = pair.find('=');
    if (!pair.empty()) query.emplace(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
    at = end + 1;
  }
  return query;
}

std::string price_text(double price) { return fmt::format("{:.2f}", price); }

}  // namespace

FakeBinance::FakeBinance() : FakeExchange("binance") {
  state_->listings = {{"BTCUSDT", kListing}, {"ETHUSDT", kListing}};
  // The handler holds its own reference to the state, because state_ is destroyed before the base
  // class that serves the routes.
  serve("GET", kKlinesPath, [state = state_](const LoggedRequest& request) {
    const auto query = query_of(request.target);
    const auto value = [&](const char* key) -> std::optional<std::string> {
      const auto it = query.find(key);
      if (it == query.end()) return std::nullopt;
      return it->second;
    };
    const auto symbol = value("symbol");
    const auto interval_text = value("interval");
    // The order of the checks decides which error wins: a missing symbol or interval, then an
    // unknown symbol, a bad interval, limit and startTime.
    if (!symbol || symbol->empty())
      return binance_error(400, -1102, "Mandatory parameter 'symbol' was not sent, was empty/null, or malformed.");
    if (!interval_text || interval_text->empty())
      return binance_error(400, -1102, "Mandatory parameter 'interval' was not sent, was empty/null, or malformed.");
    std::lock_guard lock(state->mutex);
    const auto listing = state->listings.find(*symbol);
    if (listing == state->listings.end()) return invalid_symbol();
    const auto interval = interval_of(*interval_text);
    if (!interval) return binance_error(400, -1120, "Invalid interval.");
    std::int64_t limit = 500;
    if (const auto text = value("limit")) {
      const auto n = integer_of(*text);
      if (!n || *n < 1 || *n > 1500) return binance_error(400, -1130, "Data sent for parameter 'limit' is not valid.");
      limit = *n;
    }
    const std::int64_t now =
        state->now_ms.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
    // The listing's first candle opens on the interval's grid.
    std::int64_t start = listing->second - ((listing->second % *interval) + *interval) % *interval;
    // start is now the listing rounded down to the grid: for "1w", 1572566400000 leaves a
    // remainder of 86400000, so the first candle opens at 1572480000000. The request can only move
    // it later. A startTime of 60001 at "1m" gives (60001 + 59999) / 60000 = 2, hence 120000,
    // while 60000 stays 60000.
    if (const auto text = value("startTime")) {
      const auto n = integer_of(*text);
      if (!n) return binance_error(400, -1100, "Illegal characters found in parameter 'startTime'; legal range is '^[0-9]{1,20}$'.");
      // The first candle that opens at or after startTime.
      const std::int64_t aligned = *n <= 0 ? 0 : ((*n + *interval - 1) / *interval) * *interval;
      start = std::max(start, aligned);
    } else {
      // Without a start, the latest candles.
      start = std::max(start, (now / *interval - limit + 1) * *interval);
    }
    // Without a startTime, a clock of 600000, "1m" and a limit of 3 start at (10 - 3 + 1) * 60000
    // = 480000 and give three rows, the last one still open. A start after the clock leaves an
    // empty array.
    auto page = nlohmann::json::array();
    for (std::int64_t open = start; open <= now && std::int64_t(page.size()) < limit; open += *interval)
      page.push_back(row(open, *interval));
    // Runs with the mutex held, so a rework must not call the setters of the same fake.
    if (state->rework) state->rework(page, start, *interval);
    return FakeReply::json(page.dump());
  });
  serve("PUT", kJetztControlPath, [state = state_](const LoggedRequest& request) {
    const auto n = integer_of(request.body);
    if (!n) return FakeReply::text(400, "milliseconds expected");
    std::lock_guard lock(state->mutex);
    state->now_ms = *n;
    return FakeReply::json("{}");
  });
  serve("PUT", kListingControlPath, [state = state_](const LoggedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return FakeReply::text(400, "object expected");
    std::lock_guard lock(state->mutex);
    // Members that are not integers are skipped without changing the reply.
    for (const auto& [symbol, listing] : body.items())
      if (listing.is_number_integer()) state->listings[symbol] = listing.get<std::int64_t>();
    return FakeReply::json("{}");
  });
}

void FakeBinance::list_symbol(const std::string& symbol, std::int64_t listing_ms) {
  std::lock_guard lock(state_->mutex);
  state_->listings[symbol] = listing_ms;
}

void FakeBinance::set_now_ms(std::int64_t now_ms) {
  std::lock_guard lock(state_->mutex);
  state_->now_ms = now_ms;
}

nlohmann::json FakeBinance::row(std::int64_t open, std::int64_t interval) {
  const double o = price_at(open);
  const double c = price_at(open + interval);
  const double h = std::max(o, c) * 1.004;
  const double l = std::min(o, c) * 0.996;
  return {open, price_text(o), price_text(h), price_text(l), price_text(c), "1234.567", open + interval - 1,
          "150000.00", 321, "600.100", "75000.00", "0"};
}

void FakeBinance::rework_pages(Rework rework) {
  std::lock_guard lock(state_->mutex);
  state_->rework = std::move(rework);
}

double FakeBinance::price_at(std::int64_t open_ms) {
  // A slow wave with a faster ripple, around 50 000; two decimals as Binance sends them.
  const double hours = double(open_ms) / 3'600'000.0;
  // The sines keep the price between 41700 and 58300.
  return std::round((50'000.0 + 8'000.0 * std::sin(hours / 500.0) + 300.0 * std::sin(hours / 7.0)) * 100.0) / 100.0;
}

std::int64_t FakeBinance::KlinesRequest::start_time() const {
  const auto it = query.find("startTime");
  if (it == query.end()) return 0;
  return integer_of(it->second).value_or(0);
}

std::vector<FakeBinance::KlinesRequest> FakeBinance::klines_requests() const {
  std::vector<KlinesRequest> out;
  for (const auto& request : requests())
    if (request.path == kKlinesPath) out.push_back({request.target, query_of(request.target), request.at});
  return out;
}

FakeReply FakeBinance::restricted_location() {
  return binance_error(451, 0,
                       "Service unavailable from a restricted location according to 'b. Eligibility' in "
                       "https://www.binance.com/en/terms. Please contact customer service if you believe you received "
                       "this message in error.");
}

FakeReply FakeBinance::waf_limit() { return FakeReply::text(403, "", "text/html"); }

FakeReply FakeBinance::invalid_symbol() { return binance_error(400, -1121, "Invalid symbol."); }

FakeReply FakeBinance::server_error(std::string body) { return FakeReply::text(500, std::move(body)); }

FakeReply FakeBinance::unreadable() {
  return FakeReply::text(200, "<html><body>Bitte warten …</body></html>", "text/html");
}

}  // namespace korvex::test
