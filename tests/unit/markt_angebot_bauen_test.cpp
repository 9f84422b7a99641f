// The market offer built from a market list, without the network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/markt_angebot/markt_angebot.hpp"

namespace korvex::markt_angebot {
namespace {

// "id:symbol" per exchange that lists the market, "id:-" where it is known
// but not listed, "id:?" where the list does not know the exchange.
std::vector<std::string> offer(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& b : answer["boersen"]) {
    if (!b["bekannt"].get<bool>()) out.push_back(b["id"].get<std::string>() + ":?");
    else if (!b["gefuehrt"].get<bool>()) out.push_back(b["id"].get<std::string>() + ":-");
    else out.push_back(b["id"].get<std::string>() + ":" + b["symbol"].get<std::string>());
  }
  return out;
}

TEST(MarktAngebotBauen, BaseAndSearchNames) {
  const Json document = Json::parse(R"({
    "aliase": {"PEPE": ["PEPE", 7, "1000PEPE", "kPEPE", "1000PEPE"], "XAU": "PAXG"},
    "boersen": {
      "binance": {"maerkte": {"1000PEPE": ["USDT"], "PEPE": ["USDC"]}},
      "bybit": {"maerkte": {"kPEPE": ["USDT"], "1000PEPE": ["USDT"]}},
      "bitget": {"maerkte": {"XAU": ["USDT"], "PAXG": ["USDT"]}},
      "okx": {"maerkte": {"USDT": ["USD"], "BTCUSDC": ["USDT"]}}
    }
  })");
  struct Case {
    std::string symbol, basis;
    std::vector<std::string> found;  // binance, bybit, bitget, okx
  };
  const std::vector<Case> cases = {
      {"PEPEUSDT", "PEPE", {"binance:PEPE", "bybit:1000PEPE", "bitget:-", "okx:-"}},
      {"PEPEUSDC", "PEPE", {"binance:PEPE", "bybit:1000PEPE", "bitget:-", "okx:-"}},
      {"XAUUSDT", "XAU", {"binance:-", "bybit:-", "bitget:XAU", "okx:-"}},  // a non-list alias entry is ignored
      {"USDT", "", {"binance:-", "bybit:-", "bitget:-", "okx:-"}},  // the whole symbol is the suffix
      {"BTCUSDCUSDT", "BTCUSDC", {"binance:-", "bybit:-", "bitget:-", "okx:BTCUSDC"}},
      {"ABCDUSDT", "ABCD", {"binance:-", "bybit:-", "bitget:-", "okx:-"}},
  };
  for (const auto& c : cases) {
    const Json answer = markt_angebot_bauen(document, c.symbol);
    EXPECT_EQ(answer["basis"], c.basis) << c.symbol;
    auto found = offer(answer);
    found.resize(4);
    EXPECT_EQ(found, c.found) << c.symbol;
  }
}

TEST(MarktAngebotBauen, OddDocumentsNeverFail) {
  for (const char* text : {"null", "[]", "\"x\"", "{}", R"({"boersen": []})", R"({"boersen": {"binance": {}}})",
                           R"({"boersen": {"binance": 1}})", R"({"boersen": {"binance": "x"}})",
                           R"({"aliase": [], "stand": null})"}) {
    const Json answer = markt_angebot_bauen(Json::parse(text), "BTCUSDT");
    EXPECT_EQ(answer.dump(),
              R"({"basis":"BTC","stand":null,"boersen":[)"
              R"({"id":"binance","name":"Binance","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"bybit","name":"Bybit","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"bitget","name":"Bitget","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"okx","name":"OKX","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"mexc","name":"MEXC","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"gate","name":"Gate","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"bingx","name":"BingX","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"kucoin","name":"KuCoin","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"cryptocom","name":"Crypto.com","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null},)"
              R"({"id":"hyperliquid","name":"Hyperliquid","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null}]})")
        << text;
  }
}

// Markets present but not an object: the list knows the exchange, which
// lists nothing.
TEST(MarktAngebotBauen, MarketsThatAreNoObjectAreKnownWithoutMarkets) {
  for (const char* text : {R"({"boersen": {"binance": {"maerkte": ["BTC"]}}})",
                           R"({"boersen": {"binance": {"maerkte": "BTC"}}})"}) {
    const Json answer = markt_angebot_bauen(Json::parse(text), "BTCUSDT");
    EXPECT_EQ(offer(answer), (std::vector<std::string>{"binance:-", "bybit:?", "bitget:?", "okx:?", "mexc:?", "gate:?",
                                                        "bingx:?", "kucoin:?", "cryptocom:?", "hyperliquid:?"}))
        << text;
    EXPECT_EQ(answer["boersen"][0].dump(),
              R"({"id":"binance","name":"Binance","bekannt":true,"gefuehrt":false,"symbol":null,"waehrungen":null})")
        << text;
  }
}

TEST(MarktAngebotBauen, StandAndCurrenciesPassThroughUnchanged) {
  const Json document = Json::parse(R"({
    "stand": {"zeit": "2026-12-14", "version": 3},
    "boersen": {"gate": {"maerkte": {"BTC": {"z": ["USDT"], "a": null}}},
                "hyperliquid": {"maerkte": {"BTC": null}}}
  })");
  const Json answer = markt_angebot_bauen(document, "BTCUSDT");
  EXPECT_EQ(answer["stand"].dump(), R"({"zeit":"2026-12-14","version":3})");
  EXPECT_EQ(answer["boersen"][5]["waehrungen"].dump(), R"({"z":["USDT"],"a":null})");
  // A market whose value is null is still listed.
  EXPECT_TRUE(answer["boersen"][9]["gefuehrt"].get<bool>());
  EXPECT_TRUE(answer["boersen"][9]["waehrungen"].is_null());
}

}  // namespace
}  // namespace korvex::markt_angebot
