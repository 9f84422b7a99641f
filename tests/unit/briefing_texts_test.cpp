// The briefing's texts and small rules: symbols in a path, display names,
// decimal texts, coin names, the assistant's texts and the stored time.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "modules/briefing/briefing_generation.hpp"
#include "modules/briefing/briefing_sources.hpp"
#include "modules/briefing/briefing_texts.hpp"

namespace korvex::briefing {
namespace {

using namespace std::chrono;

// The encoding keeps letters, digits, "-", ".", "_", "~" and also "=", because symbols such as
// EURUSD=X must reach the path unchanged. A colon, slash, question mark or blank becomes a percent
// sign with two capital hex digits.
TEST(BriefingTexte, SymbolsInAPath) {
  // Characters outside ASCII are encoded byte by byte: Ö is the two UTF-8 bytes C3 96 and so
  // becomes %C3%96.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"^VIX", "%5EVIX"}, {"EURUSD=X", "EURUSD=X"}, {"GC=F", "GC=F"}, {"DX-Y.NYB", "DX-Y.NYB"},
      {"A B", "A%20B"},   {"a_b~c", "a_b~c"},       {"x/y?z#", "x%2Fy%3Fz%23"}, {"Ö", "%C3%96"},
      {"hl:BTC", "hl%3ABTC"},
  };
  for (const auto& [symbol, encoded] : cases) EXPECT_EQ(encode_symbol(symbol), encoded) << symbol;
}

// A symbol without a display name of its own, such as AAPL, comes back unchanged, so a label is
// not empty for an unknown symbol.
TEST(BriefingTexte, DisplayNames) {
  EXPECT_EQ(quote_label("SPY"), "S&P 500 \u00B7 SPY");
  EXPECT_EQ(quote_label("CL=F"), "\u00D6l (WTI)");
  EXPECT_EQ(quote_label("NQ=F"), "NQ \u00B7 Nasdaq-Future");
  EXPECT_EQ(quote_label("spy"), "spy") << "case-sensitive";
  EXPECT_EQ(quote_label("AAPL"), "AAPL");
}

// The whole text has to be one decimal number. Blanks at either end, a second sign, an exponent
// without digits and a lone point give no value, and so do the words and the hex form that the C
// library's strtod would accept.
TEST(BriefingTexte, DecimalTextsOfHyperliquid) {
  // Values are compared exactly, so the reader must return the same double as the literal. 1e400
  // is well formed but exceeds the largest double, about 1.8e308, and gives no value instead of
  // infinity.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"101250.5", 101250.5}, {"-3", -3.0},       {"+2.5", 2.5},      {"1e3", 1000.0},   {"1.5E-2", 0.015},
      {".5", 0.5},            {"7.", 7.0},        {"NaN", std::nullopt}, {"inf", std::nullopt},
      {"-infinity", std::nullopt}, {"0x1p3", std::nullopt}, {"1e400", std::nullopt}, {"", std::nullopt},
      {" 1", std::nullopt},   {"1 ", std::nullopt}, {"1e", std::nullopt}, {"+-1", std::nullopt}, {".", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_decimal_text(text), value) << text;
}

// Prices keep four decimals and percentages two. A result that a finite double cannot hold is an
// empty optional, so no infinity gets into the texts.
TEST(BriefingTexte, Rounding) {
  EXPECT_EQ(round_price(1.234567), 1.2346);
  EXPECT_EQ(round_price(0.00005), 0.0001) << "a half away from zero";
  // Four decimals mean a scaling by 10000, and 1e305 times 10000 is already beyond the double
  // range.
  EXPECT_EQ(round_price(1e305), std::nullopt);
  EXPECT_EQ(change_percent(105, 100), 5.0);
  // The new value comes first and the base second: (1 - 3) / 3 * 100 is -66.666…, rounded to
  // -66.67. A base of 0 has no percentage.
  EXPECT_EQ(change_percent(1, 3), -66.67);
  EXPECT_EQ(change_percent(1, 0), std::nullopt);
  EXPECT_EQ(change_percent(1e300, 1e-300), std::nullopt);
}

// Blanks around the symbol, one exchange prefix, trailing ".p" parts and the quote currency or
// PERP are dropped, then the rest is put in capitals: " hl:btc " gives BTC. Nothing is returned
// when no plain name is left, as with USDT alone, with the hyphen in BTC-PERP or with the second
// colon in a:b:cusdt.
TEST(BriefingTexte, CoinNamesOfBotSymbols) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ethusdt.p", "ETH"},   {" hl:btc ", "BTC"},      {"BTC-PERP", std::nullopt}, {"USDT", std::nullopt},
      {"SOLUSD", "SOL"},      {"ethusdc", "ETH"},       {"xrpusdt.p.p", "XRP"},     {"a:b:cusdt", std::nullopt},
      {"kPEPEUSDT", "KPEPE"}, {"1000bonkusdt", "1000BONK"}, {"", std::nullopt},      {"BTCPERP", "BTC"},
  };
  for (const auto& [symbol, coin] : cases) EXPECT_EQ(bot_coin_name(symbol), coin) << symbol;
}

// A region after the language code is ignored, so fr-CA counts as fr. The match is case-sensitive,
// and a code that is empty, too short or not in the list falls back to German.
TEST(BriefingTexte, AnswerLanguages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en-US", "Englisch"}, {"en", "Englisch"}, {"EN", "Deutsch"}, {"", "Deutsch"}, {"e", "Deutsch"},
      {"de", "Deutsch"},     {"fr-CA", "Franz\u00F6sisch"}, {"zh", "Chinesisch (vereinfacht)"}, {"tr", "T\u00FCrkisch"},
      {"nl", "Deutsch"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(answer_language(code), name) << code;
}

TEST(BriefingTexte, MarketsOfTheChoice) {
  // The symbols follow a fixed order of groups, indices, forex, crypto and then commodities, which
  // is not alphabetical. The description uses the same order, so both have to change together.
  auto config = default_market_config();
  EXPECT_EQ(enabled_symbols(config), (std::vector<std::string>{"SPY", "QQQ", "^DJI", "^VIX", "DX-Y.NYB", "EURUSD=X",
                                                               "GBPUSD=X", "USDJPY=X", "USDCHF=X", "BTC-USD",
                                                               "ETH-USD", "GC=F", "CL=F"}));
  EXPECT_EQ(markets_description(config),
            "Indizes: S&P 500 \u00B7 SPY, Nasdaq 100 \u00B7 QQQ, Dow Jones, VIX, Dollar-Index \u00B7 "
            "Forex: EUR/USD, GBP/USD, USD/JPY, USD/CHF \u00B7 Krypto: BTC/USD, ETH/USD \u00B7 Rohstoffe: Gold, "
            "\u00D6l (WTI)");
  // This choice mixes the special cases: stocks are entered before indices but come out after
  // them, "eigene" is no known group, forex is on but empty, and crypto is off. Only indices and
  // stocks remain, and neither of the skipped groups leaves a heading in the description.
  MarketConfig own;
  own.markets["stocks"] = {true, {"AAPL", "SPY"}};
  own.markets["eigene"] = {true, {"XAUT-USD"}};
  own.markets["forex"] = {true, {}};
  own.markets["crypto"] = {false, {"BTC-USD"}};
  own.markets["indices"] = {true, {"SPY"}};
  // SPY stands in two groups and is listed twice; duplicates are not removed here.
  EXPECT_EQ(enabled_symbols(own), (std::vector<std::string>{"SPY", "AAPL", "SPY"}));
  EXPECT_EQ(markets_description(own), "Indizes: S&P 500 \u00B7 SPY \u00B7 Aktien: AAPL, S&P 500 \u00B7 SPY");
  MarketConfig unknown_only;
  unknown_only.markets["eigene"] = {true, {"XAUT-USD"}};
  EXPECT_TRUE(enabled_symbols(unknown_only).empty());
}

// The language code is turned into its German name, en-US into Englisch, while the market
// description is inserted as it is given. The text is compared as a whole, so a change of wording
// has to be made here too.
TEST(BriefingTexte, TheSystemText) {
  const auto text = briefing_system_prompt("en-US", "Indizes: VIX");
  EXPECT_EQ(text,
            "Du bist ein Trading-Assistent. Fasse die folgenden Marktdaten in 5 bis 8 klaren S\u00E4tzen zusammen. "
            "Fokus: Was ist heute wichtig? Was sollte ein Trader beachten? Nur Fakten und Einordnung, keine Kauf- "
            "oder Verkaufsempfehlung. Schreibe keinen Hinweis- oder Haftungssatz (etwa \u201Ekeine "
            "Anlageberatung\u201C) \u2014 das regeln die Rechtstexte der App. Nenne M\u00E4rkte mit ihrem Namen "
            "(S&P 500, Nasdaq 100, Dow Jones), nicht mit K\u00FCrzeln wie SPY, QQQ oder ^DJI. Der Nutzer handelt "
            "folgende M\u00E4rkte: Indizes: VIX. Gehe nur auf diese M\u00E4rkte ein und lass nicht relevante "
            "M\u00E4rkte weg. Antworte auf Englisch und ohne \u00DCberschriften oder Aufz\u00E4hlungszeichen.");
}

// Builds a section that has neither a reason nor items, for the parts of the data a test does not
// care about.
template <class Item>
Section<Item> none() {
  return {"not_configured", std::nullopt, {}};
}

TEST(BriefingTexte, TheDataText) {
  // The members are filled by position: quotes, earnings, news, then two macro sections. The text
  // prints macro before earnings and news. The items of the section marked "error" are still
  // printed, while those of the pending last section never appear.
  BriefingData data{
      {"ok", std::nullopt, {{"SPY", "S&P 500 \u00B7 SPY", 5234.5, 0.5, "USD"}, {"X", "X", 1e21, -1.2, std::nullopt},
                            {"Y", "Y", 0.0001, std::nullopt, std::nullopt}}},
      {"ok", std::nullopt, {{"NVDA", "amc", 0.85}, {"AAPL", std::nullopt, std::nullopt}}},
      {"ok", std::nullopt, {{"Fed h\u00E4lt still", "Reuters", "x"}, {"Ohne Quelle", std::nullopt, std::nullopt}}},
      {"error", "x", {{"DFF", "Fed Funds Rate", "3.83", "2026-12-16"}}},
      {"pending", "key_ok_data_pending", {{"NIE", "nie", "1", "2"}}},
  };
  // Prices are written without an exponent or padding zeros, so 1e21 appears with all its digits.
  // The change has a sign and two decimals, and its brackets vanish when it is missing, as for Y.
  EXPECT_EQ(briefing_data_text(data),
            "Kurse:\n"
            "- S&P 500 \u00B7 SPY: 5234.5 (+0.50 %)\n"
            "- X: 1000000000000000000000 (-1.20 %)\n"
            "- Y: 0.0001\n"
            "\nMakro:\n"
            "- Fed Funds Rate: 3.83 (Stand 2026-12-16)\n"
            "\nZahlen heute:\n"
            "- NVDA (amc), EPS-Sch\u00E4tzung 0.85\n"
            "- AAPL\n"
            "\nSchlagzeilen:\n"
            "- Fed h\u00E4lt still (Reuters)\n"
            "- Ohne Quelle");
  // A section without items loses its heading too. The line feed before "Schlagzeilen:" belongs to
  // that heading, so it stays even when nothing stands before it.
  BriefingData only_news{section_error<Quote>("x"), none<EarningsItem>(), {"ok", std::nullopt, {{"N", {}, {}}}},
                         none<MacroItem>(), none<MacroItem>()};
  EXPECT_EQ(briefing_data_text(only_news), "\nSchlagzeilen:\n- N");
  // The pending section holds an item, yet the data counts as empty and the fixed sentence is
  // returned.
  BriefingData empty{section_error<Quote>("x"), none<EarningsItem>(), none<NewsItem>(), none<MacroItem>(),
                     {"pending", "key_ok_data_pending", {{"A", "B", "C", "D"}}}};
  EXPECT_EQ(briefing_data_text(empty), "Es liegen keine Daten vor.");
}

TEST(BriefingTexte, MergingTheHyperliquidQuotes) {
  const Quote hl1{"BTC-HL", "BTC \u00B7 Hyperliquid", 1, std::nullopt, "USDC"};
  const Quote hl2{"ETH-HL", "ETH \u00B7 Hyperliquid", 2, std::nullopt, "USDC"};
  // A failed section that receives quotes turns to "ok" and loses its reason, since there is now
  // something to show.
  auto failed = section_error<Quote>("keine Kursdaten erhalten");
  merge_hyperliquid_quotes(failed, {hl1, hl2});
  EXPECT_EQ(failed, (Section<Quote>{"ok", std::nullopt, {hl1, hl2}}));
  Section<Quote> three{"ok", std::nullopt, {{"A", "A", 1, {}, {}}, {"B", "B", 1, {}, {}}, {"C", "C", 1, {}, {}}}};
  // The merged quotes go behind the existing ones in their given order, so they land at positions
  // 3 and 4.
  merge_hyperliquid_quotes(three, {hl1, hl2});
  ASSERT_EQ(three.items.size(), 5u);
  EXPECT_EQ(three.items[3], hl1);
  EXPECT_EQ(three.items[4], hl2);
  // Without quotes to merge, the failure and its reason must survive.
  auto unchanged = section_error<Quote>("x");
  merge_hyperliquid_quotes(unchanged, {});
  EXPECT_EQ(unchanged, section_error<Quote>("x"));
}

// The clock is passed in as a function, which keeps the test independent of the real time. Seconds
// are cut off, not rounded: 06:05:59.999 stays 06:05.
TEST(BriefingTexte, TheStoredTime) {
  EXPECT_EQ(briefing_timestamp([] { return sys_days{2025y / March / 14} + 6h + 5min + 59s + 999ms; }),
            "2025-03-14 06:05");
  // A time before 1970 is raised to the epoch, so 23:00 on the last day of 1969 becomes midnight
  // of the next day.
  EXPECT_EQ(briefing_timestamp([] { return sys_days{1969y / December / 31} + 23h; }), "1970-01-01 00:00");
  EXPECT_EQ(briefing_timestamp([] { return sys_days{2026y / January / 1}; }), "2026-01-01 00:00");
}

}  // namespace
}  // namespace korvex::briefing
