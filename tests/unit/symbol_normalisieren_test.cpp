// Every way a trader or a chart platform writes a market, turned into the one
// canonical symbol or refused.
#include "modules/symbol/symbol_normalisieren.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvex::symbol {
namespace {

TEST(SymbolNormalisieren, InputsAndAnswers) {
  const std::optional<std::string> none;
  struct Case {
    std::string input;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"btc", "BTCUSDT"},
      {" binance:btcusdt.p ", "BTCUSDT"},
      {"BINANCE:BTCUSDT.P.P", "BTCUSDT"},
      {"ethusdt", "ETHUSDT"},
      {"1000PEPE", "1000PEPEUSDT"},
      {"gold", "XAUUSDT"},
      {"XAUUSDT", "XAUUSDT"},  // the base XAU is an alias
      {"XAUUSD", "XAUUSDT"},
      {"COMEX:GC1!", "XAUUSDT"},
      {"SILVERUSDT", "XAGUSDT"},
      {"NYMEX:CL1!", "CLUSDT"},
      {"CLUSDT", "CLUSDT"},
      {"xyz:XYZ100", "QQQUSDT"},
      {"us500", "SPYUSDT"},
      {"ETHUSD", "ETHUSDUSDT"},  // a USD quote means nothing outside the aliases
      {"USDT", "USDT"},          // empty base, no alias, already ends in USDT
      {"straße", "STRASSEUSDT"},  // full upper-casing: one letter becomes two
      {"", none},
      {"   ", none},
      {"BINANCE:", none},
      {"BINANCE: BTCUSDT", none},  // only the ends of the whole input are trimmed
      {"!!!", none},
      {"BTC-USD", none},
      {"BTC/USDT", none},
      {"BTC USDT", none},
      {"BTC.P!", none},  // ".P" is dropped before "!", once
      {"ÄPFEL", none},
      // Beyond the table.
      {"GC1!.P", "XAUUSDT"},
      {"\u00A0btc\u00A0", "BTCUSDT"},       // no-break spaces are white space
      {"\u3000eth\u2009\n", "ETHUSDT"},     // ideographic and thin spaces, a line break
      {"A:B:C", "CUSDT"},                   // the part after the last colon
      {"BTCUSDT!!", "BTCUSDT"},
      {"hg", "HGUSDT"},                     // copper carries HG1, not the bare root
      {"HG1", "COPPERUSDT"},
      {"ng", "NGUSDT"},
      {"NG1", "NATGASUSDT"},
      {"bz", "BZUSDT"},
      {"UKOILUSDT", "BZUSDT"},              // alias as the base
      {"qqqusdt", "QQQUSDT"},
      {"btc\u200B", none},                  // a zero-width space is no white space
      {"ﬀ", "FFUSDT"},                      // a ligature upper-cases into ASCII
      {"\xFF" "BTC", none},                 // not UTF-8
      {"bTc:", none},
  };
  for (const auto& c : cases) EXPECT_EQ(symbol_normalisieren(c.input), c.answer) << "[" << c.input << "]";
}

TEST(SymbolNormalisieren, EveryAliasAloneAndWithUsdtGivesItsRow) {
  for (const auto& row : kSymbolAliases) {
    EXPECT_TRUE(row.symbol.ends_with("USDT"));
    for (std::string_view alias : row.aliases) {
      if (alias.empty()) continue;
      const std::string name(alias);
      EXPECT_EQ(symbol_normalisieren(name), std::string(row.symbol)) << name;
      EXPECT_EQ(symbol_normalisieren(name + "USDT"), std::string(row.symbol)) << name << "USDT";
    }
  }
}

}  // namespace
}  // namespace korvex::symbol
