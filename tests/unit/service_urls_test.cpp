// The table of service addresses and its KORVEX_URL_* seams.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/logging.hpp"
#include "platform/service_urls.hpp"
#include "support/log_capture.hpp"

namespace korvex::platform {
namespace {

// Checks the table that gives each service a base address and lets a named setting replace it. A
// table is built with defaults(), or with from() and an in-memory lookup that stands in for the
// environment, and is then read through url(). Where logging is checked, the capture is opened
// before from() runs, so that messages written while the table is built are caught as well.
ServiceUrls::Lookup environment(std::map<std::string, std::string> values) {
  // The lambda owns the map, so the lookup stays usable after the temporary passed in is gone. A
  // missing name gives nullopt, while a name set to "" gives an empty string; the cases below rely
  // on that second form reaching from().
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice
  // in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ServiceUrls, DefaultsAndSeamNames) {
  const auto urls = ServiceUrls::defaults();
  const std::map<Service, std::pair<std::string, std::string>> expected = {
      {Service::hyperliquid, {"KORVEX_URL_HYPERLIQUID", "https://api.hyperliquid.xyz"}},
      {Service::hyperliquid_test, {"KORVEX_URL_HYPERLIQUID_TEST", "https://api.hyperliquid-testnet.xyz"}},
      {Service::hyperliquid_app, {"KORVEX_URL_HYPERLIQUID_APP", "https://app.hyperliquid.xyz"}},
      {Service::binance, {"KORVEX_URL_BINANCE", "https://fapi.binance.com"}},
      {Service::bingx, {"KORVEX_URL_BINGX", "https://open-api.bingx.com"}},
      {Service::bitget, {"KORVEX_URL_BITGET", "https://api.bitget.com"}},
      {Service::bybit, {"KORVEX_URL_BYBIT", "https://api.bybit.com"}},
      {Service::cryptocom, {"KORVEX_URL_CRYPTOCOM", "https://api.crypto.com"}},
      {Service::gate, {"KORVEX_URL_GATE", "https://api.gateio.ws"}},
      {Service::kucoin, {"KORVEX_URL_KUCOIN", "https://api-futures.kucoin.com"}},
      {Service::mexc, {"KORVEX_URL_MEXC", "https://contract.mexc.com"}},
      {Service::okx, {"KORVEX_URL_OKX", "https://www.okx.com"}},
      {Service::telegram, {"KORVEX_URL_TELEGRAM", "https://api.telegram.org"}},
      {Service::anthropic, {"KORVEX_URL_ANTHROPIC", "https://api.anthropic.com"}},
      {Service::yahoo, {"KORVEX_URL_YAHOO", "https://query1.finance.yahoo.com"}},
      {Service::fmp, {"KORVEX_URL_FMP", "https://financialmodelingprep.com"}},
      {Service::fred, {"KORVEX_URL_FRED", "https://api.stlouisfed.org"}},
      {Service::databento, {"KORVEX_URL_DATABENTO", "https://hist.databento.com"}},
  };
  for (const auto& [service, row] : expected) {
    // The enumerator's number is the row index, so the table's rows must stand in the order of the
    // enum. Moving one without the other makes this comparison fail.
    EXPECT_EQ(service_table()[static_cast<std::size_t>(service)].seam, row.first);
    EXPECT_EQ(urls.url(service), row.second) << row.first;
  }
  // The maker's hosts come from the build; unconfigured they stay on .invalid.
  for (auto [service, seam] : {std::pair{Service::updates, "KORVEX_URL_UPDATES"},
                               std::pair{Service::signal_a, "KORVEX_URL_SIGNAL_A"},
                               std::pair{Service::signal_b, "KORVEX_URL_SIGNAL_B"}, std::pair{Service::scan, "KORVEX_URL_SCAN"}}) {
    EXPECT_EQ(service_table()[static_cast<std::size_t>(service)].seam, seam);
    EXPECT_TRUE(urls.url(service).starts_with("https://")) << seam;
    // The name .invalid is reserved and never resolves. Matching at the end also rules out a port,
    // a path or a slash after the host.
    EXPECT_TRUE(urls.url(service).ends_with(".invalid")) << seam << ": " << urls.url(service);
  }
  // Runs over the whole table, so a newly added row is held to this rule even if it is missing
  // from the lists above.
  for (const auto& entry : service_table()) EXPECT_FALSE(urls.url(entry.service).ends_with("/")) << entry.seam;
}

TEST(ServiceUrls, SeamValues) {
  struct Case {
    std::string value;
    std::string url;  // what the table answers afterwards
    // True for each non-empty value, accepted or refused: the warning tells that the seam is set,
    // not that its value was bad.
    bool warned;
  };
  const std::string kDefault = "https://fapi.binance.com";
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {"https://127.0.0.1:4443/", "https://127.0.0.1:4443", true},  // no trailing slash
      {"http://127.0.0.1:4000/api//", "http://127.0.0.1:4000/api", true},
      {"HTTP://127.0.0.1:4000", "HTTP://127.0.0.1:4000", true},  // the scheme is case-insensitive
      {"ftp://127.0.0.1:21", kDefault, true},                    // other schemes keep the default
      {"127.0.0.1:4000", kDefault, true},
      {"file:///etc/passwd", kDefault, true},
      {"http://", kDefault, true},
      {"http:///pfad", kDefault, true},
      {"", kDefault, false},  // empty counts as unset
  };
  for (const auto& c : cases) {
    // A fresh capture for each case. With one shared capture, the name logged by earlier cases
    // would make the last one, which expects no warning, fail.
    test::LogCapture log({log::kLib});
    const auto urls = ServiceUrls::from(environment({{"KORVEX_URL_BINANCE", c.value}}));
    EXPECT_EQ(urls.url(Service::binance), c.url) << c.value;
    EXPECT_EQ(log.contains("KORVEX_URL_BINANCE"), c.warned) << c.value << "\n" << log.text();
    // Setting one seam must leave the other services at their defaults.
    EXPECT_EQ(urls.url(Service::okx), "https://www.okx.com");
  }
}

TEST(ServiceUrls, EachSeamLogsOnceAtWarn) {
  test::LogCapture log({log::kLib});
  const auto urls = ServiceUrls::from(environment({{"KORVEX_URL_HYPERLIQUID", "http://127.0.0.1:4001"},
                                                   {"KORVEX_URL_TELEGRAM", "ftp://127.0.0.1:21"}}));
  // Repeated reads, and copies made with with(), must add no log lines. If url() logged on each
  // read, the counts below would be at least five instead of one.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(urls.url(Service::hyperliquid), "http://127.0.0.1:4001");
    EXPECT_EQ(urls.url(Service::telegram), "https://api.telegram.org");
    (void)urls.with(Service::okx, "http://127.0.0.1:4002");
  }
  const std::string text = log.text();
  // This name is also the beginning of the _TEST and _APP seams, so a count of one shows that
  // those two were not logged either.
  EXPECT_EQ(count(text, "KORVEX_URL_HYPERLIQUID"), 1u) << text;
  EXPECT_EQ(count(text, "KORVEX_URL_TELEGRAM"), 1u) << text;
  EXPECT_EQ(count(text, "warning"), 2u) << text;
  // The bare prefix matches any seam. Two hits in total mean that no third one was reported, such
  // as the one for okx, which is changed only through with().
  EXPECT_EQ(count(text, "KORVEX_URL_"), 2u) << text;
}

}  // namespace
}  // namespace korvex::platform
