// The briefing's data collection against fakes of its five services: what
// each request carries, how each answer becomes a section or a quote, and
// what a failing source leaves behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "fakes/hyperliquid_fake.hpp"
#include "fakes/market_data_fakes.hpp"
#include "support/eventually.hpp"
#include "modules/briefing/briefing_fetches.hpp"

namespace korvex::briefing {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeReply;

constexpr const char* kFmpKey = "fmpKey1234567890";
constexpr const char* kFredKey = "abcdef0123456789abcdef0123456789";
constexpr const char* kDatabentoKey = "db-kanarienvogel-4711";
constexpr const char* kClosed = "http://127.0.0.1:9";

class BriefingAbruf : public ::testing::Test {
 protected:
  void SetUp() override {
    fmp.accept_key(kFmpKey);
    fred.accept_key(kFredKey);
    databento.accept_key(kDatabentoKey);
    fred.set_observation("CPIAUCSL", "2026-11-01", "321.465");
    fred.set_observation("DFF", "2026-12-16", "3.83");
  }
  BriefingEndpoints endpoints() const {
    return {yahoo.base_url(), fmp.base_url(), fred.base_url(), databento.base_url(), hyperliquid.base_url()};
  }
  std::vector<test::LoggedRequest> all_requests() const {
    std::vector<test::LoggedRequest> all;
    for (const test::FakeService* fake : std::initializer_list<const test::FakeService*>{
             &yahoo, &fmp, &fred, &databento, &hyperliquid}) {
      auto some = fake->requests();
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }

  test::FakeYahoo yahoo;
  test::FakeFmp fmp;
  test::FakeFred fred;
  test::FakeDatabento databento;
  test::FakeHyperliquid hyperliquid;
};

TEST_F(BriefingAbruf, EveryRequestAsTheServicesExpectIt) {
  yahoo.set_meta("^VIX", test::FakeYahoo::meta("^VIX", 14.2, 15.1));
  yahoo.set_meta("EURUSD=X", test::FakeYahoo::meta("EURUSD=X", 1.0512, 1.05, "USD"));
  const auto data = fetch_briefing_data({"^VIX", "EURUSD=X"}, {"BTC"}, {kFmpKey, kFredKey, kDatabentoKey},
                                        "2026-12-17", endpoints());

  std::vector<std::string> targets;
  for (const auto& r : yahoo.requests()) targets.push_back(r.method + " " + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /v8/finance/chart/%5EVIX?interval=1d&range=5d",
                                               "GET /v8/finance/chart/EURUSD=X?interval=1d&range=5d"}));
  std::vector<std::string> fmp_targets;
  for (const auto& r : fmp.requests()) fmp_targets.push_back(r.target);
  std::sort(fmp_targets.begin(), fmp_targets.end());
  EXPECT_EQ(fmp_targets, (std::vector<std::string>{
                             "/api/v3/earning_calendar?from=2026-12-17&to=2026-12-17&apikey=fmpKey1234567890",
                             "/api/v3/stock_news?limit=6&apikey=fmpKey1234567890"}));
  std::vector<std::string> fred_targets;
  for (const auto& r : fred.requests()) fred_targets.push_back(r.target);
  EXPECT_EQ(fred_targets,
            (std::vector<std::string>{
                "/fred/series/observations?series_id=CPIAUCSL&api_key=abcdef0123456789abcdef0123456789"
                "&file_type=json&sort_order=desc&limit=1",
                "/fred/series/observations?series_id=DFF&api_key=abcdef0123456789abcdef0123456789"
                "&file_type=json&sort_order=desc&limit=1"}));
  const auto hl = hyperliquid.requests();
  ASSERT_EQ(hl.size(), 1u);
  EXPECT_EQ(hl[0].method, "POST");
  EXPECT_EQ(Json::parse(hl[0].body), Json::parse(R"({"type":"metaAndAssetCtxs"})"));
  EXPECT_TRUE(hl[0].header("Content-Type").starts_with("application/json"));
  const auto db = databento.requests();
  ASSERT_EQ(db.size(), 1u);
  EXPECT_EQ(db[0].target, "/v0/metadata.list_datasets");
  EXPECT_EQ(db[0].header("Authorization"), "Basic ZGIta2FuYXJpZW52b2dlbC00NzExOg==");  // "db-kanarienvogel-4711:"

  const auto all = all_requests();
  EXPECT_EQ(all.size(), 2u + 2u + 2u + 1u + 1u);
  for (const auto& r : all) EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (compatible; Korvex-Core/0.2)") << r.target;

  EXPECT_EQ(data.sections.quotes.status, "ok");
  ASSERT_EQ(data.sections.quotes.items.size(), 2u);
  EXPECT_EQ(data.sections.quotes.items[0], (Quote{"^VIX", "VIX", 14.2, -5.96, "USD"}));
  EXPECT_EQ(data.sections.quotes.items[1].label, "EUR/USD");
  EXPECT_EQ(data.sections.macro_data, (Section<MacroItem>{"ok", std::nullopt,
                                                           {{"CPIAUCSL", "CPI (Index, USA)", "321.465", "2026-11-01"},
                                                            {"DFF", "Fed Funds Rate", "3.83", "2026-12-16"}}}));
  EXPECT_EQ(data.sections.futures, (Section<MacroItem>{"pending", "key_ok_data_pending", {}}));
  EXPECT_EQ(data.hyperliquid_quotes,
            (std::vector<Quote>{{"BTC-HL", "BTC \u00B7 Hyperliquid", 101250.0, 1.25, "USDC"}}));
}

TEST_F(BriefingAbruf, TheFetchesRunAtTheSameTime) {
  // The quote request is held until every other service has been asked:
  // only fetches that run side by side get there.
  std::atomic<bool> all_asked{false};
  yahoo.serve("GET", "/v8/finance/chart/SPY", [&](const test::LoggedRequest&) {
    all_asked = test::eventually([&] {
      return fmp.total_hits() >= 2 && fred.total_hits() >= 1 && databento.total_hits() >= 1 &&
             hyperliquid.total_hits() >= 1;
    }, std::chrono::seconds(5));
    return FakeReply::json(test::FakeYahoo::chart_body(test::FakeYahoo::meta("SPY", 604.2, 600)));
  });
  const auto data = fetch_briefing_data({"SPY"}, {"BTC"}, {kFmpKey, kFredKey, kDatabentoKey}, "2026-12-17",
                                        endpoints());
  EXPECT_TRUE(all_asked);
  EXPECT_EQ(data.sections.quotes.items.size(), 1u);
}

TEST_F(BriefingAbruf, WithoutKeysOnlyTheQuotesAreAskedFor) {
  yahoo.set_meta("SPY", test::FakeYahoo::meta("SPY", 604.2, 600));
  const auto data = fetch_briefing_data({"SPY"}, {}, {}, "2026-12-17", endpoints());
  EXPECT_EQ(fmp.total_hits() + fred.total_hits() + databento.total_hits() + hyperliquid.total_hits(), 0u);
  EXPECT_EQ(yahoo.total_hits(), 1u);
  for (const auto& status : {data.sections.earnings.status, data.sections.news.status,
                             data.sections.macro_data.status, data.sections.futures.status})
    EXPECT_EQ(status, "not_configured");
  EXPECT_FALSE(data.sections.earnings.message);
  EXPECT_TRUE(data.hyperliquid_quotes.empty());
}

TEST_F(BriefingAbruf, YahooQuotesAndTheirRounding) {
  struct Case {
    std::string name;
    std::string meta;  // the chart's meta as Yahoo sends it
    std::optional<Quote> quote;
  };
  const std::vector<Case> cases = {
      {"four decimals", R"({"regularMarketPrice":1.234567,"chartPreviousClose":0,"currency":"USD"})",
       Quote{"X", "X", 1.2346, std::nullopt, "USD"}},
      {"a half away from zero", R"({"regularMarketPrice":-2.00005,"chartPreviousClose":-2})",
       Quote{"X", "X", -2.0001, 0.0, std::nullopt}},
      {"five per cent", R"({"regularMarketPrice":105,"chartPreviousClose":100})", Quote{"X", "X", 105, 5.0, std::nullopt}},
      {"from the unrounded price", R"({"regularMarketPrice":1,"chartPreviousClose":3})",
       Quote{"X", "X", 1, -66.67, std::nullopt}},
      {"previousClose when chartPreviousClose is missing", R"({"regularMarketPrice":110,"previousClose":100})",
       Quote{"X", "X", 110, 10.0, std::nullopt}},
      {"a text chartPreviousClose is not replaced",
       R"({"regularMarketPrice":110,"chartPreviousClose":"100","previousClose":100})",
       Quote{"X", "X", 110, std::nullopt, std::nullopt}},
      {"a currency of another kind", R"({"regularMarketPrice":7,"currency":5})", Quote{"X", "X", 7, std::nullopt, std::nullopt}},
      {"a price as text", R"({"regularMarketPrice":"7"})", std::nullopt},
      {"no price", R"({"currency":"USD"})", std::nullopt},
      {"a price whose rounding overflows", R"({"regularMarketPrice":1e305})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    yahoo.set_meta("X", Json::parse(c.meta));
    const auto section = fetch_quotes({"X"}, endpoints());
    if (c.quote) {
      EXPECT_EQ(section, (Section<Quote>{"ok", std::nullopt, {*c.quote}}));
    } else {
      EXPECT_EQ(section, section_error<Quote>("keine Kursdaten erhalten"));
    }
  }
}

TEST_F(BriefingAbruf, YahooSymbolsThatGiveNothing) {
  yahoo.set_meta("SPY", test::FakeYahoo::meta("SPY", 604.2, 600));
  yahoo.set_meta("QQQ", test::FakeYahoo::meta("QQQ", 520.0, 520.0));
  yahoo.set_reply("^DJI", FakeReply::closed());
  const auto middle_refused = fetch_quotes({"SPY", "^DJI", "QQQ"}, endpoints());
  EXPECT_EQ(middle_refused.status, "ok");
  EXPECT_FALSE(middle_refused.message);
  ASSERT_EQ(middle_refused.items.size(), 2u);
  EXPECT_EQ(middle_refused.items[0].symbol, "SPY");
  EXPECT_EQ(middle_refused.items[1].symbol, "QQQ");

  yahoo.set_reply("NOMETA", FakeReply::json(R"({"chart":{"result":[{"timestamp":[]}],"error":null}})"));
  // Unknown symbols get Yahoo's 404 chart error, which is JSON without a result.
  EXPECT_EQ(fetch_quotes({"NOMETA", "UNKNOWN"}, endpoints()), section_error<Quote>("keine Kursdaten erhalten"));

  const auto before = yahoo.total_hits();
  EXPECT_EQ(fetch_quotes({}, endpoints()), section_error<Quote>("keine Kursdaten erhalten"));
  EXPECT_EQ(yahoo.total_hits(), before) << "an empty list asks nothing";

  // Only failures: the last one's text, the earlier one's replaced.
  yahoo.set_reply("HTML", FakeReply::text(200, "<html>down</html>", "text/html"));
  const auto failed = fetch_quotes({"^DJI", "HTML"}, endpoints());
  EXPECT_EQ(failed.status, "error");
  ASSERT_TRUE(failed.message);
  EXPECT_TRUE(failed.message.value_or("").starts_with("Antwort ist kein JSON: ")) << failed.message.value_or("");
}

TEST_F(BriefingAbruf, HyperliquidQuotesOfTheBotCoins) {
  // Universe: BTC, ETH, SOL, MATIC, HYPE, JELLY; five contexts leave JELLY without one.
  hyperliquid.set_asset_contexts({test::FakeHyperliquid::asset_context("101250.12345", "100000"),
                                  test::FakeHyperliquid::asset_context("3890.5", "0"),
                                  test::FakeHyperliquid::asset_context("NaN", "200"),
                                  test::FakeHyperliquid::asset_context("0x1p3", "1"),
                                  test::FakeHyperliquid::asset_context("+24.5", "inf")});
  const auto quotes =
      fetch_hyperliquid_quotes({"BTC", "DOGE", "ETH", "SOL", "MATIC", "HYPE", "JELLY", "btc"}, endpoints());
  EXPECT_EQ(quotes, (std::vector<Quote>{{"BTC-HL", "BTC \u00B7 Hyperliquid", 101250.1235, 1.25, "USDC"},
                                        {"ETH-HL", "ETH \u00B7 Hyperliquid", 3890.5, std::nullopt, "USDC"},
                                        {"HYPE-HL", "HYPE \u00B7 Hyperliquid", 24.5, std::nullopt, "USDC"}}));

  const auto before = hyperliquid.total_hits();
  EXPECT_TRUE(fetch_hyperliquid_quotes({}, endpoints()).empty());
  EXPECT_EQ(hyperliquid.total_hits(), before) << "no coins, no request";

  for (auto reply : {test::FakeHyperliquid::server_error(), test::FakeHyperliquid::html_page(),
                     test::FakeHyperliquid::json_null(), FakeReply::json(R"([{"universe":[]}])"),
                     FakeReply::json(R"([{"universe":{}},[]])")}) {
    hyperliquid.script_run({reply});
    EXPECT_TRUE(fetch_hyperliquid_quotes({"BTC"}, endpoints()).empty()) << reply.body;
  }
}

TEST_F(BriefingAbruf, FmpCalendarAndNews) {
  std::vector<Json> calendar;
  for (int i = 0; i < 30; ++i) {
    auto entry = test::FakeFmp::earnings_entry("T" + std::to_string(i), i == 3 ? std::optional<double>(1.5) : std::nullopt,
                                               i == 3 ? "bmo" : "amc");
    if (i < 3) entry.erase("symbol");
    if (i == 1) entry["symbol"] = 17;
    calendar.push_back(entry);
  }
  fmp.set_calendar(calendar);
  std::vector<Json> news;
  for (int i = 0; i < 8; ++i) news.push_back(test::FakeFmp::news_entry("Schlagzeile " + std::to_string(i), "Reuters", "2026-12-17 06:00:00"));
  news[0].erase("title");
  news[2]["site"] = nullptr;
  fmp.set_news(news);

  const auto earnings = fetch_earnings(kFmpKey, "2026-12-17", endpoints());
  EXPECT_EQ(earnings.status, "ok");
  ASSERT_EQ(earnings.items.size(), 12u);
  EXPECT_EQ(earnings.items.front(), (EarningsItem{"T3", "bmo", 1.5}));
  EXPECT_EQ(earnings.items.back(), (EarningsItem{"T14", "amc", std::nullopt}));

  const auto headlines = fetch_news(kFmpKey, endpoints());
  EXPECT_EQ(headlines.status, "ok");
  ASSERT_EQ(headlines.items.size(), 5u) << "six asked for, the first without a title";
  EXPECT_EQ(headlines.items[0], (NewsItem{"Schlagzeile 1", "Reuters", "2026-12-17 06:00:00"}));
  EXPECT_EQ(headlines.items[1].site, std::nullopt);

  const auto refused = fetch_earnings(std::string("falsch"), "2026-12-17", endpoints());
  EXPECT_EQ(refused.status, "error");
  EXPECT_TRUE(refused.message.value_or("").starts_with("Invalid API KEY.")) << refused.message.value_or("");
  EXPECT_TRUE(fetch_news(std::string("falsch"), endpoints()).message.value_or("").starts_with("Invalid API KEY."));
  fmp.set_calendar({});
  EXPECT_EQ(fetch_earnings(kFmpKey, "2026-12-17", endpoints()), (Section<EarningsItem>{"ok", std::nullopt, {}}));
}

TEST_F(BriefingAbruf, KeysGoOutEncodedAndNeverIntoAMessage) {
  const std::string key = "a&b#c+d e";
  fmp.accept_key(key);
  fred.accept_key(key);
  fmp.set_calendar({test::FakeFmp::earnings_entry("NVDA", 0.85, "amc")});
  EXPECT_EQ(fetch_earnings(key, "2026-12-17", endpoints()).items.size(), 1u) << "the fake read the whole key";
  EXPECT_EQ(fetch_macro_data(key, endpoints()).status, "ok");
  ASSERT_FALSE(fmp.requests().empty());
  ASSERT_FALSE(fred.requests().empty());
  EXPECT_EQ(fmp.requests().back().target,
            "/api/v3/earning_calendar?from=2026-12-17&to=2026-12-17&apikey=a%26b%23c%2Bd%20e");
  EXPECT_EQ(fred.requests().front().target,
            "/fred/series/observations?series_id=CPIAUCSL&api_key=a%26b%23c%2Bd%20e"
            "&file_type=json&sort_order=desc&limit=1");

  auto closed = endpoints();
  closed.fmp = closed.fred = closed.databento = kClosed;
  const auto earnings = fetch_earnings(key, "2026-12-17", closed);
  const auto news = fetch_news(key, closed);
  for (const auto& [status, message] : {std::pair{earnings.status, earnings.message}, std::pair{news.status, news.message}}) {
    EXPECT_EQ(status, "error");
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->empty());
    for (const std::string part : {"apikey", "a&b", "a%26b", "127.0.0.1:9"})
      EXPECT_EQ(message->find(part), std::string::npos) << *message;
  }
  const auto macro = fetch_macro_data(key, closed);
  EXPECT_EQ(macro.status, "error");
  EXPECT_EQ(macro.message.value_or("api_key").find("api_key"), std::string::npos);
  const auto futures = check_databento_key(key, closed);
  EXPECT_EQ(futures.status, "error");
  EXPECT_EQ(futures.message.value_or("a&b").find("a&b"), std::string::npos);
}

TEST_F(BriefingAbruf, FredSeriesOneByOne) {
  fred.set_reply("CPIAUCSL", test::FakeFred::error(429, "Too Many Requests.  Exceeded Rate Limit"));
  EXPECT_EQ(fetch_macro_data(kFredKey, endpoints()),
            (Section<MacroItem>{"ok", std::nullopt, {{"DFF", "Fed Funds Rate", "3.83", "2026-12-16"}}}));

  fred.set_reply("DFF", FakeReply::json(R"({"observations":[{"date":5}]})"));
  EXPECT_EQ(fetch_macro_data(kFredKey, endpoints()).items,
            (std::vector<MacroItem>{{"DFF", "Fed Funds Rate", "\u2014", "\u2014"}}));

  fred.set_reply("DFF", FakeReply::json(R"({"observations":[]})"));
  EXPECT_EQ(fetch_macro_data(kFredKey, endpoints()),
            section_error<MacroItem>("Too Many Requests.  Exceeded Rate Limit"));
  fred.set_reply("CPIAUCSL", FakeReply::json(R"({"observations":[]})"));
  EXPECT_EQ(fetch_macro_data(kFredKey, endpoints()), section_error<MacroItem>("keine Makrodaten erhalten"));
  EXPECT_EQ(fetch_macro_data(std::nullopt, endpoints()), (Section<MacroItem>{"not_configured", std::nullopt, {}}));
}

TEST_F(BriefingAbruf, DatabentoJudgedByItsStatusAlone) {
  EXPECT_EQ(check_databento_key(std::string(kDatabentoKey), endpoints()),
            (Section<MacroItem>{"pending", "key_ok_data_pending", {}}));
  EXPECT_EQ(check_databento_key(std::string("falsch"), endpoints()),
            section_error<MacroItem>("Databento antwortet mit 401 Unauthorized"));
  databento.script("/v0/metadata.list_datasets", FakeReply::text(299, "kein JSON"));
  EXPECT_EQ(check_databento_key(std::string("falsch"), endpoints()).status, "pending");
  databento.script("/v0/metadata.list_datasets", FakeReply::json("[]", 300));
  EXPECT_EQ(check_databento_key(std::string(kDatabentoKey), endpoints()).message,
            "Databento antwortet mit 300 Multiple Choices");
  databento.script("/v0/metadata.list_datasets", FakeReply::json("[]", 599));
  EXPECT_EQ(check_databento_key(std::string(kDatabentoKey), endpoints()).message,
            "Databento antwortet mit 599 <unknown status code>");
}

TEST_F(BriefingAbruf, TheCalendarDayFromTheClock) {
  using namespace std::chrono;
  EXPECT_EQ(today_utc_date([] { return sys_days{2025y / March / 7} + 23h + 59min; }), "2025-03-07");
  EXPECT_EQ(today_utc_date([] { return system_clock::time_point{} - 1s; }), "1970-01-01");
  fmp.set_calendar({});
  fetch_earnings(kFmpKey, today_utc_date([] { return sys_days{1969y / December / 31}; }), endpoints());
  EXPECT_EQ(fmp.requests().back().target, "/api/v3/earning_calendar?from=1970-01-01&to=1970-01-01&apikey=fmpKey1234567890");
}

}  // namespace
}  // namespace korvex::briefing
