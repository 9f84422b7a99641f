/*
 * Plays four market-data HTTP services for tests: each constructor registers handlers, and these
 * answer from state that the setters fill in. A handler captures the shared pointer to its State,
 * not the object itself, and takes the State's mutex so that setters can change replies while
 * requests are being served. Where a service wants a key, that check comes before any data is
 * looked up, and since the key sets start out empty, accept_key has to be called first. Answers,
 * refusals included, leave through `delayed`, so one delay setting covers them all.
 */
#include "fakes/market_data_fakes.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace korvex::test {

namespace {

using Json = nlohmann::ordered_json;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes URL encoding in one pass: "a%20b+c" becomes "a b c". A percent sign without two
// hexadecimal digits after it is kept as a plain character, so "100%" comes back unchanged instead
// of failing.
std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // The first digit counts sixteens: "%2F" gives 2 * 16 + 15 = 47, which is "/".
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      // Skips the two digits just used; the loop's own increment then moves past the percent
      // sign's position.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The user name of an "Authorization: Basic …" header.
std::optional<std::string> basic_user(const LoggedRequest& request) {
  const std::string value = request.header("Authorization");
  if (!value.starts_with("Basic ")) return std::nullopt;
  const std::string encoded = value.substr(6);
  // Base64 turns four characters into three bytes, so a buffer as long as the encoded text is
  // always large enough.
  std::string decoded(encoded.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(encoded.data()),
                                     static_cast<int>(encoded.size()));
  // A negative length means the text could not be decoded; the caller then sees the same nullopt
  // as for a missing header.
  if (length < 0) return std::nullopt;
  decoded.resize(static_cast<std::size_t>(length));
  // EVP_DecodeBlock keeps the padding's zero bytes.
  std::size_t padding = 0;
  // Each "=" at the end stands for one surplus byte. "a2V5Og==" decodes to six bytes, and taking
  // off two leaves "key:", so the user name is "key".
  for (auto it = encoded.rbegin(); it != encoded.rend() && *it == '='; ++it) ++padding;
  // The minimum keeps the unsigned subtraction from wrapping round when there are more "="
  // characters than decoded bytes.
  decoded.resize(decoded.size() - std::min(padding, decoded.size()));
  const auto colon = decoded.find(':');
  // The colon is required even when no password follows it. What comes after it is dropped, so a
  // password has no influence on the result.
  if (colon == std::string::npos) return std::nullopt;
  return decoded.substr(0, colon);
}

// Takes the reply by value: a reply stored in a State is copied on the way in, so the stored one
// stays intact for the next request.
FakeReply delayed(FakeReply reply, std::chrono::milliseconds delay) { return std::move(reply).after(delay); }

}  // namespace

// The first matching key wins, so "/x?limit=2&limit=5" gives "2" for limit. A key without an
// equals sign gives an empty string, while nullopt means that the key does not occur at all.
std::optional<std::string> query_value(const std::string& target, const std::string& key) {
  const auto question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view query(target);
  query.remove_prefix(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Without a further "&" the position is npos, and substr then takes the whole rest as the last
    // pair.
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // The pair is split before it is decoded, so an encoded "%3D" or "%26" inside a value is not
    // mistaken for a separator. Keys are decoded too before they are compared.
    if (decode(pair.substr(0, equals)) == key)
      return equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// --- Yahoo Finance

FakeYahoo::FakeYahoo() : FakeService("yahoo") {
  constexpr std::string_view kChart = "/v8/finance/chart/";
  serve_under("GET", std::string(kChart), [state = state_, kChart](const LoggedRequest& request) {
    // What follows the prefix is the map key: "/v8/finance/chart/SPY" looks up "SPY". It must
    // match the symbol given to set_reply exactly, upper and lower case included.
    const std::string symbol = request.path.substr(kChart.size());
    std::lock_guard lock(state->mutex);
    auto it = state->replies.find(symbol);
    // The delay is read at request time, under the same lock as the reply, and applies to the 404
    // as well.
    return delayed(it == state->replies.end() ? not_found() : it->second, state->delay);
  });
}

// Goes through set_reply, so a later call of either one replaces the symbol's earlier answer.
void FakeYahoo::set_meta(const std::string& symbol, Json meta) { set_reply(symbol, FakeReply::json(chart_body(meta))); }

void FakeYahoo::set_reply(const std::string& symbol, FakeReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies[symbol] = std::move(reply);
}

void FakeYahoo::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->delay = delay;
}

// Only the symbol, currency and two prices vary; the times and the exchange are constants. The
// ordered JSON type keeps the members in the order written here.
Json FakeYahoo::meta(const std::string& symbol, double price, double previous_close, const std::string& currency) {
  return Json{{"currency", currency},
              {"symbol", symbol},
              {"exchangeName", "PCX"},
              {"instrumentType", "ETF"},
              {"firstTradeDate", 728317800},
              {"regularMarketTime", 1734382800},
              {"gmtoffset", -18000},
              {"timezone", "EST"},
              {"exchangeTimezoneName", "America/New_York"},
              {"regularMarketPrice", price},
              {"chartPreviousClose", previous_close},
              {"priceHint", 2},
              {"dataGranularity", "1d"},
              {"range", "5d"}};
}

// The timestamps and closes are parallel lists of two entries each and must stay equally long.
// They are fixed, so a price set in the meta does not show up among the closes.
std::string FakeYahoo::chart_body(const Json& meta) {
  Json result{{"meta", meta},
              {"timestamp", Json::array({1734100200, 1734359400})},
              {"indicators", Json{{"quote", Json::array({Json{{"close", Json::array({604.2, 606.8})}}})}}}};
  // Json::array is spelt out so that the single result stays a one-element list, whatever
  // nlohmann's brace rules would make of it.
  return Json{{"chart", Json{{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

FakeReply FakeYahoo::not_found() {
  return FakeReply::json(
      R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found, symbol may be delisted"}}})",
      404);
}

// --- Financial Modeling Prep

FakeFmp::FakeFmp() : FakeService("fmp") {
  serve("GET", "/api/v3/earning_calendar", [state = state_](const LoggedRequest& request) {
    // Must run before the lock below: `refused` takes the same mutex itself, and std::mutex cannot
    // be locked twice by one thread.
    if (auto refusal = refused(*state, request)) return *refusal;
    std::lock_guard lock(state->mutex);
    // A vector of Json converts to a JSON array, so an empty calendar is sent as "[]", not as
    // null.
    return delayed(FakeReply::json(Json(state->calendar).dump()), state->delay);
  });
  serve("GET", "/api/v3/stock_news", [state = state_](const LoggedRequest& request) {
    if (auto refusal = refused(*state, request)) return *refusal;
    std::lock_guard lock(state->mutex);
    // Starts at the number of stored entries and can only shrink. With three entries, limit=2
    // sends the first two, while limit=10 or no limit sends all three.
    std::size_t limit = state->news.size();
    if (auto asked = query_value(request.target, "limit")) limit = std::min(limit, std::stoul(*asked));
    Json list = Json::array();
    for (std::size_t i = 0; i < limit; ++i) list.push_back(state->news[i]);
    return delayed(FakeReply::json(list.dump()), state->delay);
  });
}

// Returns the refusal to send, or nullopt when the request may go on. A missing key and an unknown
// one get the same 401.
std::optional<FakeReply> FakeFmp::refused(State& state, const LoggedRequest& request) {
  const auto key = query_value(request.target, "apikey");
  std::lock_guard lock(state.mutex);
  if (key && state.keys.contains(*key)) return std::nullopt;
  return delayed(FakeReply::json(R"({"Error Message":"Invalid API KEY. Feel free to create a Free API Key or visit )"
                                 R"(https://site.financialmodelingprep.com/faqs?search=why-is-my-api-key-invalid )"
                                 R"(for more information."})",
                                 401),
                 state.delay);
}

// Keys add up: accepting another one leaves the earlier ones valid.
void FakeFmp::accept_key(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  state_->keys.insert(key);
}

// Replaces the whole list; nothing is merged with earlier entries.
void FakeFmp::set_calendar(std::vector<Json> entries) {
  std::lock_guard lock(state_->mutex);
  state_->calendar = std::move(entries);
}

void FakeFmp::set_news(std::vector<Json> entries) {
  std::lock_guard lock(state_->mutex);
  state_->news = std::move(entries);
}

void FakeFmp::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->delay = delay;
}

// An absent estimate becomes JSON null, so the epsEstimated member is present either way. The date
// and the revenue estimate are fixed.
Json FakeFmp::earnings_entry(const std::string& symbol, std::optional<double> eps_estimated, const std::string& time) {
  return Json{{"date", "2026-12-17"},
              {"symbol", symbol},
              {"eps", nullptr},
              {"epsEstimated", eps_estimated ? Json(*eps_estimated) : Json(nullptr)},
              {"time", time},
              {"revenue", nullptr},
              {"revenueEstimated", 1250000000},
              {"fiscalDateEnding", "2026-11-30"},
              {"updatedFromDate", "2026-12-16"}};
}

// The symbol is AAPL whatever the title says; only title, site and publication date vary.
Json FakeFmp::news_entry(const std::string& title, const std::string& site, const std::string& published) {
  return Json{{"symbol", "AAPL"},
              {"publishedDate", published},
              {"title", title},
              {"image", "https://images.financialmodelingprep.com/news/a.jpg"},
              {"site", site},
              {"text", "…"},
              {"url", "https://example.com/a"}};
}

// --- FRED

FakeFred::FakeFred() : FakeService("fred") {
  serve("GET", "/fred/series/observations", [state = state_](const LoggedRequest& request) {
    const auto key = query_value(request.target, "api_key");
    const auto series = query_value(request.target, "series_id");
    std::lock_guard lock(state->mutex);
    // The key is checked before the series, so a request with both wrong gets the message about
    // the key.
    if (!key || !state->keys.contains(*key))
      return delayed(error(400, "Bad Request.  The value for variable api_key is not registered.  Read "
                                "https://fred.stlouisfed.org/docs/api/api_key.html for more information."),
                     state->delay);
    // A request without series_id is treated like one for an unknown series: both end in the "does
    // not exist" answer.
    auto it = series ? state->replies.find(*series) : state->replies.end();
    if (it == state->replies.end())
      return delayed(error(400, "Bad Request.  The series does not exist."), state->delay);
    return delayed(it->second, state->delay);
  });
}

void FakeFred::accept_key(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  state_->keys.insert(key);
}

// The value is sent as a JSON string, not a number, so a text such as "." can be scripted too. The
// count of 944 is fixed and does not follow the single observation in the list.
void FakeFred::set_observation(const std::string& series, const std::string& date, const std::string& value) {
  const Json body{{"realtime_start", "2026-12-17"},
                  {"realtime_end", "2026-12-17"},
                  {"observation_start", "1600-01-01"},
                  {"observation_end", "9999-12-31"},
                  {"units", "lin"},
                  {"output_type", 1},
                  {"file_type", "json"},
                  {"order_by", "observation_date"},
                  {"sort_order", "desc"},
                  {"count", 944},
                  {"offset", 0},
                  {"limit", 1},
                  {"observations", Json::array({Json{{"realtime_start", "2026-12-17"},
                                                     {"realtime_end", "2026-12-17"},
                                                     {"date", date},
                                                     {"value", value}}})}};
  // The body is finished before set_reply takes the mutex, so no lock may be held around this
  // call.
  set_reply(series, FakeReply::json(body.dump()));
}

void FakeFred::set_reply(const std::string& series, FakeReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies[series] = std::move(reply);
}

void FakeFred::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->delay = delay;
}

// The status goes out twice, as the HTTP status and as error_code in the body, so the two always
// agree.
FakeReply FakeFred::error(int status, const std::string& message) {
  return FakeReply::json(Json{{"error_code", status}, {"error_message", message}}.dump(), status);
}

// --- Databento

FakeDatabento::FakeDatabento() : FakeService("databento") {
  serve("GET", "/v0/metadata.list_datasets", [state = state_](const LoggedRequest& request) {
    const auto user = basic_user(request);
    std::lock_guard lock(state->mutex);
    // No header, another scheme, undecodable text and an unknown key all end in this one 401.
    if (!user || !state->keys.contains(*user))
      return delayed(FakeReply::json(R"({"detail":"Authentication failed."})", 401), state->delay);
    return delayed(FakeReply::json(R"(["ARCX.PILLAR","DBEQ.BASIC","GLBX.MDP3","IFEU.IMPACT","XNAS.ITCH"])"),
                   state->delay);
  });
}

void FakeDatabento::accept_key(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  state_->keys.insert(key);
}

void FakeDatabento::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->delay = delay;
}

}  // namespace korvex::test
