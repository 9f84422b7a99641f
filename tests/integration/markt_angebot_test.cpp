// The market offer against a fake of the maker's update server, with an
// injected clock for the cache's period.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "fakes/update_server_fake.hpp"
#include "modules/markt_angebot/markt_angebot.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::markt_angebot {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeUpdateServer;

// The fake server and the clock are both in the test's hand: time moves only when now_ms is set,
// so half an hour of cache life passes at once. Tests that need another limit, address or clock
// change a copy of settings() and build their own MarktAngebot from it.
class MarktAngebotFetch : public ::testing::Test {
 protected:
  // An empty address stands for the fixture's fake.
  MarktAngebot::Settings settings(std::string url = "") {
    MarktAngebot::Settings s;
    s.updates_url = url.empty() ? fake.base_url() : url;
    // Reads now_ms on each call, so a cache that already exists follows later changes. The value
    // is atomic because some tests call the cache from other threads.
    s.clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load())); };
    return s;
  }
  // Fractions matter to the period test: 2799.999 becomes milliseconds just below 2800 seconds,
  // even if the cast cuts one off.
  void at_seconds(double seconds) { now_ms = static_cast<long long>(seconds * 1000); }

  // Order matters here: members are built as declared, and settings() for the cache asks the fake
  // for its address.
  FakeUpdateServer fake;
  std::atomic<long long> now_ms{1'000'000};
  MarktAngebot cache{settings()};
};

// "id:symbol" where listed, "id:-" where known but not listed, "id:?" unknown.
std::vector<std::string> offer(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& b : answer["boersen"]) {
    // bekannt has to be asked first, then gefuehrt. An unknown exchange has null as its symbol,
    // and reading that as a string would throw.
    if (!b["bekannt"].get<bool>()) out.push_back(b["id"].get<std::string>() + ":?");
    else if (!b["gefuehrt"].get<bool>()) out.push_back(b["id"].get<std::string>() + ":-");
    else out.push_back(b["id"].get<std::string>() + ":" + b["symbol"].get<std::string>());
  }
  return out;
}

TEST_F(MarktAngebotFetch, LowerCaseSymbolAgainstTheDefaultList) {
  auto answer = cache.abfragen("btc");
  ASSERT_TRUE(answer) << answer.error();
  // Compares the full text, so the order of exchanges and of keys is fixed as well. BingX is
  // unknown in the fake's default list and has null for symbol and currencies, while KuCoin shows
  // its own name for the same coin, XBT.
  EXPECT_EQ(answer->dump(),
            R"({"basis":"BTC","stand":"2026-12-14T04:00:00Z","boersen":[)"
            R"({"id":"binance","name":"Binance","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT","USDC"]},)"
            R"({"id":"bybit","name":"Bybit","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT","USDC"]},)"
            R"({"id":"bitget","name":"Bitget","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT","USDC"]},)"
            R"({"id":"okx","name":"OKX","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT","USDC"]},)"
            R"({"id":"mexc","name":"MEXC","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT"]},)"
            R"({"id":"gate","name":"Gate","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT"]},)"
            R"({"id":"bingx","name":"BingX","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
            R"({"id":"kucoin","name":"KuCoin","bekannt":true,"gefuehrt":true,"symbol":"XBT","waehrungen":["USDT","USDC"]},)"
            R"({"id":"cryptocom","name":"Crypto.com","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USD"]},)"
            R"({"id":"hyperliquid","name":"Hyperliquid","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDC"]}]})");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/updates/maerkte.json");
  EXPECT_FALSE(requests[0].has_header("User-Agent"));
}

TEST_F(MarktAngebotFetch, TableOrderAliasesAndMissingParts) {
  // Exchanges in another order, one unknown to the table, one absent (gate), no stand.
  fake.set_maerkte(Json::parse(R"({
    "aliase": {"PEPE": ["PEPE", "1000PEPE", "PEPE"]},
    "boersen": {
      "hyperliquid": {"maerkte": {"kPEPE": ["USDC"]}},
      "ftx": {"maerkte": {"PEPE": ["USD"]}},
      "okx": {"maerkte": {"PEPE": ["USDT"], "1000PEPE": ["USDT"]}},
      "binance": {"maerkte": {"1000PEPE": ["USDT", "USDC"]}},
      "bybit": {"maerkte": {}}, "bitget": {"maerkte": {}}, "mexc": {"maerkte": {}}, "bingx": {"maerkte": {}},
      "kucoin": {"maerkte": {}}, "cryptocom": {"maerkte": {}}
    }
  })"));
  // Prefix, USDT and ".P" are taken off, which leaves 1000PEPE. Aliases are looked up by base and
  // none is kept under this one, so it is searched under its own name alone: okx answers with
  // 1000PEPE although it lists PEPE too.
  auto answer = cache.abfragen("BINANCE:1000PEPEUSDT.P");  // not an alias name: its own base
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("basis"), "1000PEPE");
  EXPECT_EQ(offer(*answer), (std::vector<std::string>{"binance:1000PEPE", "bybit:-", "bitget:-", "okx:1000PEPE",
                                                       "mexc:-", "gate:?", "bingx:-", "kucoin:-", "cryptocom:-",
                                                       "hyperliquid:-"}));

  answer = cache.abfragen("pepe");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("basis"), "PEPE");
  EXPECT_TRUE(answer->at("stand").is_null());
  // The base first (okx lists both), the other name once after it (binance).
  EXPECT_EQ(offer(*answer), (std::vector<std::string>{"binance:1000PEPE", "bybit:-", "bitget:-", "okx:PEPE", "mexc:-",
                                                       "gate:?", "bingx:-", "kucoin:-", "cryptocom:-",
                                                       "hyperliquid:-"}));
  // The currencies belong to the market that was found, here binance's 1000PEPE.
  EXPECT_EQ(answer->at("boersen")[0].at("waehrungen").dump(), R"(["USDT","USDC"])");
  // Unknown is not the same as not listed: gate is absent from the list, so nothing can be said
  // about it, while bybit is present with no markets.
  EXPECT_EQ(answer->at("boersen")[5].dump(),
            R"({"id":"gate","name":"Gate","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null})");
  // One fetch served both questions: the cache keeps the whole list, not the answer for one
  // symbol.
  EXPECT_EQ(fake.maerkte_hits(), 1u);
}

TEST_F(MarktAngebotFetch, RefusedSymbolSendsNothing) {
  // "BINANCE:" has nothing left once the prefix is gone. The others hold a hyphen, nothing at all,
  // or a letter outside ASCII.
  for (const char* symbol : {"BTC-USD", "", "BINANCE:", "ÄPFEL"}) {
    auto answer = cache.abfragen(symbol);
    ASSERT_FALSE(answer) << symbol;
    EXPECT_EQ(answer.error(), "Kein gültiges Symbol angegeben.");
  }
  // Counts requests to any path, so the symbol is checked before the server is contacted at all.
  EXPECT_EQ(fake.total_hits(), 0u);
}

TEST_F(MarktAngebotFetch, FreshForWholeSecondsBelowThePeriod) {
  at_seconds(1000);
  ASSERT_TRUE(cache.abfragen("btc"));
  fake.script(FakeUpdateServer::kMaerktePath, FakeUpdateServer::server_error());  // a hit never asks
  // The list was fetched at 1000. At 2799.999 its age is 1799.999 seconds, cut to 1799 whole
  // seconds and so still below 1800.
  for (double t : {1000.0, 1500.0, 2799.0, 2799.999}) {
    at_seconds(t);
    EXPECT_TRUE(cache.abfragen("eth")) << t;
  }
  EXPECT_EQ(fake.maerkte_hits(), 1u);

  fake.unscript(FakeUpdateServer::kMaerktePath);
  // The list holds a stand and no exchanges, which is still a valid answer. The new stand shows
  // which list was used.
  fake.set_maerkte(Json::parse(R"({"stand": "neu"})"));
  at_seconds(2800);  // 1800 whole seconds
  auto answer = cache.abfragen("btc");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("stand"), "neu");
  EXPECT_EQ(fake.maerkte_hits(), 2u);
  // The new list counts from its own fetch.
  at_seconds(4599);
  EXPECT_TRUE(cache.abfragen("btc"));
  EXPECT_EQ(fake.maerkte_hits(), 2u);
}

TEST_F(MarktAngebotFetch, FailedFetchesAnswerTheirTextAndNothingStaleIsServed) {
  at_seconds(0);
  ASSERT_TRUE(cache.abfragen("btc"));
  // Exactly 1800 seconds after the fetch the list has expired, so every call from here on has to
  // ask the server.
  at_seconds(1800);
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error_part;
  };
  // HTTP errors, unreadable bodies and a closed connection. Only a part of each text is compared,
  // as the rest comes from the libraries. 599 has no standard reason phrase, so just the number is
  // expected.
  const std::vector<Case> cases = {
      {"404", FakeUpdateServer::not_found(), "HTTP-Status 404 Not Found"},
      {"500", FakeUpdateServer::server_error(), "HTTP-Status 500 Internal Server Error"},
      {"599", FakeReply::text(599, ""), "HTTP-Status 599"},
      {"not JSON", FakeUpdateServer::not_json(), "parse error at line 1, column 1"},
      {"cut JSON", FakeReply::json(R"({"stand": )"), "parse error"},
      {"closed", FakeReply::closed(), "Empty reply"},
  };
  std::size_t hits = fake.maerkte_hits();
  for (const auto& c : cases) {
    fake.script(FakeUpdateServer::kMaerktePath, c.reply);
    // Two rounds, because a failure must not be remembered either: the second call sends its own
    // request, as the hit count raised by one each time shows.
    for (int round = 0; round < 2; ++round) {  // the old list serves neither call
      auto answer = cache.abfragen("btc");
      ASSERT_FALSE(answer) << c.name;
      EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << c.name << ": " << answer.error();
      EXPECT_EQ(fake.maerkte_hits(), ++hits) << c.name;
    }
  }

  // Once a fetch succeeds, the list serves again.
  fake.unscript(FakeUpdateServer::kMaerktePath);
  // The earlier failures leave no mark on the cache. That is the difference from an exception
  // under the lock, which the poisoning test below covers.
  at_seconds(3700);
  auto answer = cache.abfragen("btc");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("stand"), "2026-12-14T04:00:00Z");
}

TEST_F(MarktAngebotFetch, UnreachableAndSilentServers) {
  std::string refused_url;
  {
    FakeUpdateServer gone;
    refused_url = gone.base_url();
  }
  MarktAngebot refused(settings(refused_url));
  auto answer = refused.abfragen("btc");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("Couldn't connect"), std::string::npos) << answer.error();

  auto short_settings = settings();
  // The silent server takes the request and never answers, so the limit alone ends the call. 300
  // ms keep the test short.
  short_settings.limit = 300ms;
  MarktAngebot impatient(short_settings);
  fake.script(FakeUpdateServer::kMaerktePath, FakeUpdateServer::silence());
  answer = impatient.abfragen("btc");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
}

TEST_F(MarktAngebotFetch, TheLockIsNotHeldAcrossAFetch) {
  fake.script(FakeUpdateServer::kMaerktePath, FakeUpdateServer::silence());
  auto short_settings = settings();
  // Long enough for both calls to be waiting at the same time, as the deadline below ends after
  // 1.5 seconds.
  short_settings.limit = 2s;
  MarktAngebot slow(short_settings);
  auto first = std::async(std::launch::async, [&] { return slow.abfragen("btc"); });
  // Must stay below the limit of 2 seconds. If the lock were held during the fetch, the second
  // request could leave only after the first had given up, and the count would still be 1 at the
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() + 1500ms;
  while (fake.maerkte_hits() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // While the first call waits for its answer, a second finds the slot and fetches too.
  auto second = std::async(std::launch::async, [&] { return slow.abfragen("eth"); });
  while (fake.maerkte_hits() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(fake.maerkte_hits(), 2u);
  // The first call is still waiting, so the second request really went out beside it and not after
  // it.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  // Both run into the limit, as the server stays silent. get() also waits for the threads, which
  // use the local cache by reference.
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
}

TEST_F(MarktAngebotFetch, AFailureInsideTheLockPoisonsItForGood) {
  ASSERT_TRUE(cache.abfragen("btc"));
  bool fail = true;
  auto s = settings();
  auto inner = s.clock;
  // The clock is called while the lock is held, so its exception leaves from inside. The flag is
  // captured by reference, which lets the test mend the clock later without building a new cache.
  s.clock = [&fail, inner] {
    if (fail) throw std::runtime_error("Uhr kaputt");
    return inner();
  };
  MarktAngebot breaking(s);
  // This one call lets the exception through to the caller. Later calls return an error text
  // instead.
  EXPECT_THROW((void)breaking.abfragen("btc"), std::runtime_error);
  // The clock works again from here on, so the failures below come from the lock and not from the
  // clock.
  fail = false;
  // Taken after the throwing call, so the comparison at the end shows that a poisoned cache sends
  // no request.
  const std::size_t hits = fake.maerkte_hits();
  for (const char* symbol : {"btc", "eth"}) {
    auto answer = breaking.abfragen(symbol);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_EQ(fake.maerkte_hits(), hits);
}

TEST_F(MarktAngebotFetch, ThroughThePagesCommand) {
  // The page calls the offer by this name, so the registration is checked before the call itself.
  ASSERT_TRUE(command_registry().is_registered("markt_angebot"));
  test::TestApp t(false);
  struct Case {
    nlohmann::json payload;
    std::string error;
  };
  // Both symbols are refused, so the command can be tested without a server to fetch from.
  for (const auto& c : std::vector<Case>{{{{"symbol", "BTC-USD"}}, "Kein gültiges Symbol angegeben."},
                                         {{{"symbol", "  "}}, "Kein gültiges Symbol angegeben."}}) {
    test::Call call("markt_angebot", c.payload);
    // True means that a handler was found and called, not that it succeeded. The refusal arrives
    // through wait() as an answer whose ok is false.
    ASSERT_TRUE(invoke_handler(t.app, call.invocation));
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error(), c.error);
  }
}

}  // namespace
}  // namespace korvex::markt_angebot
