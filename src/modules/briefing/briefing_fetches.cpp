/*
 * Asks several web services for market data and reduces each answer to a few typed fields.
 * fetch_briefing_data starts the six fetches side by side; they share only read-only inputs and
 * hand back their results by value. Most send through send_for_json and then pick members with
 * at_path, text_member and number_member, which give nothing for a missing or wrongly typed value
 * instead of throwing. Failures end up as a section's status and message, except for Hyperliquid,
 * where they just leave quotes out.
 */
#include "modules/briefing/briefing_fetches.hpp"

#include <array>
#include <charconv>
#include <future>
#include <utility>

#include "api/claude/claude_models.hpp"
#include "app/strict_json.hpp"
#include "platform/basic_auth.hpp"
#include "platform/url_segment.hpp"

namespace korvex::briefing {

namespace {

using Json = nlohmann::json;

// The earnings query sends no limit of its own, so this is the only cut on that list.
constexpr std::size_t kEarningsEntries = 12;
// Matches limit=6 in the fetch_news address; raising only one of the two has no effect.
constexpr std::size_t kNewsEntries = 6;

struct MacroSeries {
  std::string_view series;
  std::string_view label;
};
// The items of the macro section appear in this order. The views point at string literals, which
// live as long as the program.
constexpr std::array<MacroSeries, 2> kMacroSeries = {{
    {"CPIAUCSL", "CPI (Index, USA)"},
    {"DFF", "Fed Funds Rate"},
}};

// Every query value is percent-encoded: a key holding "&", "#", "+" or a
// blank must stay one value and must not cut off the rest of the query.
std::string query_value(std::string_view value) { return platform::percent_encode(value); }

// The body of a sent request as JSON. The HTTP status is not looked at; the
// failure texts never name the address (it may carry a key).
std::expected<Json, std::string> send_for_json(const platform::HttpClient& client,
                                               const platform::HttpRequest& request) {
  auto response = client.send(request);
  // Only a request without a response fails here. An HTTP error with a JSON body passes as a
  // success, so callers look for the service's own error member.
  if (!response) return std::unexpected(response.error().message);
  // A repeated member is tolerated in a foreign answer and its last value counts, whereas stored
  // briefings refuse it.
  auto body = strict_json::parse(response->body, strict_json::Duplicates::last_wins);
  if (!body) return std::unexpected("Antwort ist kein JSON: " + body.error());
  return std::move(*body);
}

// The value at a JSON pointer of plain names and indices; nothing when a step is missing.
const Json* at_path(const Json& value, std::initializer_list<std::string_view> steps) {
  // Each step is read by the kind of value reached: for chart, result, 0, meta the first two are
  // member names, and "0" is index 0 if result is an array. The pointer returned leads into the
  // value passed in, so that value must outlive it.
  const Json* at = &value;
  for (const auto step : steps) {
    if (at->is_object()) {
      auto it = at->find(std::string(step));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(step.data(), step.data() + step.size(), index);
      // The whole step has to be a number: "1x" stops before its end and "-1" does not parse as
      // unsigned, so both give nothing, as does an index past the last element.
      if (error != std::errc() || end != step.data() + step.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

std::optional<std::string> text_member(const Json& object, std::string_view name) {
  // A find on an array or a plain value would not look up a member, so anything but an object
  // counts as having none.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(name));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(name));
  // Integers and floats both pass; a number sent as text, such as "1.5", counts as absent.
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// "ok" does not promise items: fmp_list answers it with an empty list too.
template <class Item>
Section<Item> ok(std::vector<Item> items) {
  return {"ok", std::nullopt, std::move(items)};
}

template <class Item>
Section<Item> not_configured() {
  return {"not_configured", std::nullopt, {}};
}

std::optional<Quote> chart_quote(const Json& body, const std::string& symbol) {
  const Json* meta = at_path(body, {"chart", "result", "0", "meta"});
  if (!meta) return std::nullopt;
  // Without a numeric price there is no quote at all, while a missing previous close or currency
  // only leaves its own field empty.
  const auto price = number_member(*meta, "regularMarketPrice");
  if (!price) return std::nullopt;
  // A chartPreviousClose of another kind is not replaced by previousClose.
  std::optional<double> previous;
  // The choice depends on whether the member is present, not on its type: a null
  // chartPreviousClose leaves the change empty even if previousClose holds a number.
  if (meta->is_object() && meta->contains("chartPreviousClose")) previous = number_member(*meta, "chartPreviousClose");
  else previous = number_member(*meta, "previousClose");
  const auto rounded = round_price(*price);
  if (!rounded) return std::nullopt;
  Quote quote{symbol, quote_label(symbol), *rounded, std::nullopt, text_member(*meta, "currency")};
  // The change is worked out from the unrounded price, so rounding for display does not shift the
  // percentage.
  if (previous) quote.change_pct = change_percent(*price, *previous);
  return quote;
}

// The list of an FMP answer: "Error Message" fails, an array gives up to
// `limit` entries of those `read` takes, anything else no entries.
template <class Item, class Read>
Section<Item> fmp_list(const std::optional<std::string>& key, const std::string& url, std::size_t limit,
                       Read read) {
  // Checked before a client is made, so without a key nothing is sent and the empty url the
  // callers pass in that case is never used.
  if (!key) return not_configured<Item>();
  auto client = briefing_http_client();
  if (!client) return section_error<Item>(client.error());
  auto body = send_for_json(*client, briefing_request("GET", url));
  if (!body) return section_error<Item>(body.error());
  if (auto message = text_member(*body, "Error Message")) return section_error<Item>(*message);
  std::vector<Item> items;
  if (body->is_array()) {
    for (const auto& element : *body) {
      // The limit counts entries taken, not elements seen: with a limit of 6 and one unusable
      // element among the first six, the seventh is still read.
      if (items.size() >= limit) break;
      if (auto item = read(element)) items.push_back(std::move(*item));
    }
  }
  return ok(std::move(items));
}

}  // namespace

// Asks for one symbol after another with the same client. A symbol that fails is skipped, so two
// good answers out of three give "ok" with two quotes and no word of the third.
Section<Quote> fetch_quotes(const std::vector<std::string>& symbols, const BriefingEndpoints& endpoints) {
  auto client = briefing_http_client();
  if (!client) return section_error<Quote>(client.error());
  std::vector<Quote> quotes;
  std::optional<std::string> last_error;
  for (const auto& symbol : symbols) {
    const auto url = endpoints.yahoo + "/v8/finance/chart/" + encode_symbol(symbol) + "?interval=1d&range=5d";
    auto body = send_for_json(*client, briefing_request("GET", url));
    if (!body) {
      last_error = body.error();
      continue;
    }
    if (auto quote = chart_quote(*body, symbol)) quotes.push_back(std::move(*quote));
  }
  if (!quotes.empty()) return ok(std::move(quotes));
  // Reached only with no quote at all. The last request failure is reported; if every answer was
  // JSON but held no usable price, the fixed text stands in.
  return section_error<Quote>(last_error ? *last_error : std::string(kKeineKursdaten));
}

std::vector<Quote> fetch_hyperliquid_quotes(const std::vector<std::string>& coins,
                                            const BriefingEndpoints& endpoints) {
  std::vector<Quote> quotes;
  // Without coins no request is sent. Each failure in this function returns an empty list or skips
  // one coin, so the caller cannot tell a failure from no data.
  if (coins.empty()) return quotes;
  auto client = briefing_http_client();
  if (!client) return quotes;
  auto request = briefing_request("POST", endpoints.hyperliquid + "/info");
  request.json_body = R"({"type":"metaAndAssetCtxs"})";
  auto body = send_for_json(*client, request);
  // The tests run left to right, so element 1 is touched only once the body is known to be an
  // array of at least two.
  if (!body || !body->is_array() || body->size() < 2 || !(*body)[1].is_array()) return quotes;
  const Json& contexts = (*body)[1];
  const Json* universe = at_path(*body, {"0", "universe"});
  if (!universe || !universe->is_array()) return quotes;
  for (const auto& coin : coins) {
    // The two lists are parallel: the index of a coin's name in universe is the index of its
    // prices in contexts. Removing or reordering entries in one of them would pair a coin with
    // another's price.
    std::size_t position = 0;
    bool found = false;
    for (; position < universe->size(); ++position) {
      if (text_member((*universe)[position], "name") == coin) {
        found = true;
        break;
      }
    }
    // The lists may differ in length, so a coin found beyond the end of contexts is skipped.
    if (!found || position >= contexts.size()) continue;
    const Json& context = contexts[position];
    // The prices arrive here as text, which is why they are read with text_member and then parsed;
    // number_member would find nothing.
    const auto mark_text = text_member(context, "markPx");
    const auto mark = mark_text ? read_decimal_text(*mark_text) : std::nullopt;
    if (!mark) continue;
    const auto rounded = round_price(*mark);
    if (!rounded) continue;
    const auto previous_text = text_member(context, "prevDayPx");
    const auto previous = previous_text ? read_decimal_text(*previous_text) : std::nullopt;
    // For the coin BTC this gives the symbol "BTC-HL" and the label "BTC · Hyperliquid".
    Quote quote{coin + "-HL", coin + " \u00B7 Hyperliquid", *rounded, std::nullopt, "USDC"};
    if (previous) quote.change_pct = change_percent(*mark, *previous);
    quotes.push_back(std::move(quote));
  }
  return quotes;
}

Section<EarningsItem> fetch_earnings(const std::optional<std::string>& fmp_key, const std::string& date,
                                     const BriefingEndpoints& endpoints) {
  // The same date is sent as start and end, so the query covers a single day.
  const auto url = fmp_key ? endpoints.fmp + "/api/v3/earning_calendar?from=" + query_value(date) +
                                 "&to=" + query_value(date) + "&apikey=" + query_value(*fmp_key)
                           : std::string();
  return fmp_list<EarningsItem>(fmp_key, url, kEarningsEntries, [](const Json& element) -> std::optional<EarningsItem> {
    auto symbol = text_member(element, "symbol");
    // An entry without a symbol is dropped and does not count towards the limit; time and estimate
    // may be missing.
    if (!symbol) return std::nullopt;
    return EarningsItem{std::move(*symbol), text_member(element, "time"), number_member(element, "epsEstimated")};
  });
}

Section<NewsItem> fetch_news(const std::optional<std::string>& fmp_key, const BriefingEndpoints& endpoints) {
  const auto url =
      fmp_key ? endpoints.fmp + "/api/v3/stock_news?limit=6&apikey=" + query_value(*fmp_key) : std::string();
  return fmp_list<NewsItem>(fmp_key, url, kNewsEntries, [](const Json& element) -> std::optional<NewsItem> {
    auto title = text_member(element, "title");
    if (!title) return std::nullopt;
    return NewsItem{std::move(*title), text_member(element, "site"), text_member(element, "publishedDate")};
  });
}

Section<MacroItem> fetch_macro_data(const std::optional<std::string>& fred_key, const BriefingEndpoints& endpoints) {
  if (!fred_key) return not_configured<MacroItem>();
  auto client = briefing_http_client();
  if (!client) return section_error<MacroItem>(client.error());
  std::vector<MacroItem> items;
  std::optional<std::string> last_error;
  for (const auto& [series, label] : kMacroSeries) {
    // Descending order with a limit of 1 asks for just the newest observation of the series.
    const auto url = endpoints.fred + "/fred/series/observations?series_id=" + query_value(series) +
                     "&api_key=" + query_value(*fred_key) + "&file_type=json&sort_order=desc&limit=1";
    auto body = send_for_json(*client, briefing_request("GET", url));
    if (!body) {
      last_error = body.error();
      continue;
    }
    // The HTTP status has not been checked, so this member is what reveals a refused request, for
    // instance over the key. The next series is still tried.
    if (auto message = text_member(*body, "error_message")) {
      last_error = std::move(*message);
      continue;
    }
    const Json* observation = at_path(*body, {"observations", "0"});
    if (!observation) continue;
    // A missing value or date, or one that is not text, becomes a dash, so the item still appears
    // with its label.
    items.push_back(MacroItem{std::string(series), std::string(label),
                              text_member(*observation, "value").value_or("\u2014"),
                              text_member(*observation, "date").value_or("\u2014")});
  }
  if (!items.empty()) return ok(std::move(items));
  return section_error<MacroItem>(last_error ? *last_error : std::string(kKeineMakrodaten));
}

Section<MacroItem> check_databento_key(const std::optional<std::string>& databento_key,
                                       const BriefingEndpoints& endpoints) {
  if (!databento_key) return not_configured<MacroItem>();
  auto client = briefing_http_client();
  if (!client) return section_error<MacroItem>(client.error());
  auto request = briefing_request("GET", endpoints.databento + "/v0/metadata.list_datasets");
  request.headers.emplace_back("Authorization", platform::basic_authorization(*databento_key, ""));
  auto response = client->send(request);
  if (!response) return section_error<MacroItem>(response.error().message);
  // Here the HTTP status decides and the body is not read, unlike in the fetches that go through
  // send_for_json.
  if (response->status < 200 || response->status > 299) return section_error<MacroItem>("Databento antwortet mit " + api::status_with_reason(response->status));
  // Even success carries no items: the status is "pending" and the message is a fixed code rather
  // than a sentence.
  return {"pending", std::string(kKeyOkDataPending), {}};
}

CollectedData fetch_briefing_data(const std::vector<std::string>& symbols, const std::vector<std::string>& coins,
                                  const BriefingKeys& keys, const std::string& date,
                                  const BriefingEndpoints& endpoints) {
  using std::launch;
  // launch::async forces a thread; the default policy could put the work off until get(). The
  // lambdas capture the parameters by reference, which holds because the future of std::async
  // waits in its destructor, even when a get() throws.
  auto quotes = std::async(launch::async, [&] { return fetch_quotes(symbols, endpoints); });
  auto hyperliquid = std::async(launch::async, [&] { return fetch_hyperliquid_quotes(coins, endpoints); });
  auto earnings = std::async(launch::async, [&] { return fetch_earnings(keys.fmp, date, endpoints); });
  auto news = std::async(launch::async, [&] { return fetch_news(keys.fmp, endpoints); });
  auto macro = std::async(launch::async, [&] { return fetch_macro_data(keys.fred, endpoints); });
  auto futures = std::async(launch::async, [&] { return check_databento_key(keys.databento, endpoints); });
  CollectedData data;
  // Each get() waits for its fetch and rethrows what it threw. The order of these lines does not
  // matter for the duration, which is about that of the slowest fetch.
  data.sections.quotes = quotes.get();
  data.sections.earnings = earnings.get();
  data.sections.news = news.get();
  data.sections.macro_data = macro.get();
  data.sections.futures = futures.get();
  data.hyperliquid_quotes = hyperliquid.get();
  return data;
}

}  // namespace korvex::briefing
