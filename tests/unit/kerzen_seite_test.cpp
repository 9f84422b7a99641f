// One page of klines as candle rows, and the chart record written as text.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modules/chart_b/chart_b.hpp"
#include "modules/chart_b/chart_daten.hpp"
#include "modules/optuna_optimizer/binance_kerzen.hpp"
#include "modules/optuna_optimizer/kerzen_seite.hpp"

namespace korvex::optuna_optimizer {
namespace {

// Checks the way from a klines reply to chart text. kerzen_seite_lesen parses a page, appends the
// usable, already closed candles to the caller's vector and reports the row count and the last
// row's time; chart_daten_text then writes candles, trades and the open position as one JSON
// record. The remaining tests cover the interval names, the request path and the start of the
// chart's period. Times go in as milliseconds and are kept in seconds.
constexpr std::int64_t kStunde = 3'600'000;
constexpr std::int64_t kJetzt = 10 * kStunde + 1;  // the 10:00 candle has just opened

// Joins the candles into one text, so a single comparison covers count, order and values; no
// candles give an empty text.
std::string zeilen(const std::vector<Kerze>& kerzen) {
  std::string out;
  for (const auto& k : kerzen) out += fmt::format("[{},{},{},{},{}]", k.zeit_s, k.open, k.high, k.low, k.close);
  return out;
}

TEST(KerzenSeite, RowsAsTheyCome) {
  struct Fall {
    std::string zeile;
    std::string kerze;  // empty: skipped
  };
  // A candle is taken once its opening time plus the interval is not after now: 32400001 + 3600000
  // = 36000001 equals kJetzt and passes, 32400002 is one millisecond too late. Prices may be
  // numbers or numeric text, and values after the fifth are ignored. A single bad price drops the
  // whole row, whereas a time that is no integer becomes 0 and the row stays.
  const Fall faelle[] = {
      {R"([3600000,"1.5","2","1","1.75","9",7199999])", "[3600,1.5,2,1,1.75]"},
      {R"([3600000,1.5,2,1,1.75])", "[3600,1.5,2,1,1.75]"},
      {R"([3600000,"1.5",2,"1e0",1.75])", "[3600,1.5,2,1,1.75]"},
      {R"([3600999,1,1,1,1])", "[3600,1,1,1,1]"},              // remainder dropped
      {R"([3600000,"abc",2,1,1])", ""},                        // not a number
      {R"([3600000,1,2,1])", ""},                              // close missing
      {R"([3600000,1,2,null,1])", ""},                         // null
      {R"([3600000,1,"inf",1,1])", ""},                        // not finite
      {R"([3600000,1,true,1,1])", ""},                         // yes/no is no price
      {R"([3600000," 1",1,1,1])", ""},                         // white space
      {R"([32400000,1,1,1,1])", "[32400,1,1,1,1]"},            // 09:00 closed at 10:00
      {R"([32400001,1,1,1,1])", "[32400,1,1,1,1]"},            // closed at this very moment
      {R"([32400002,1,1,1,1])", ""},                           // still open
      {R"([36000000,1,1,1,1])", ""},                           // the open candle
      {R"(["3600000",1,1,1,1])", "[0,1,1,1,1]"},               // time not an integer: 0
      {R"([3600000.0,1,1,1,1])", "[0,1,1,1,1]"},
      {R"([])", ""},
      {R"([9223372036854775807,1,1,1,1])", ""},                // far in the future, no overflow
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.zeile);
    std::vector<Kerze> kerzen;
    auto seite = kerzen_seite_lesen("[" + f.zeile + "]", kStunde, kJetzt, kerzen);
    ASSERT_TRUE(seite) << seite.error();
    // Skipped rows count as well, even the empty one.
    EXPECT_EQ(seite->zeilen, 1u);
    EXPECT_EQ(zeilen(kerzen), f.kerze);
  }
}

TEST(KerzenSeite, LastRowsTimeKeptOrSkipped) {
  std::vector<Kerze> kerzen{{.zeit_s = 1, .open = 1, .high = 1, .low = 1, .close = 1}};
  // The vector already holds one candle; two closed rows join it and the open one is left out.
  auto seite = kerzen_seite_lesen(R"([[0,1,1,1,1],[3600000,1,1,1,1],[36000000,1,1,1,1]])", kStunde, kJetzt, kerzen);
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->zeilen, 3u);
  EXPECT_EQ(seite->letzte_zeit_ms, 36000000);  // the open candle, though skipped
  EXPECT_EQ(kerzen.size(), 3u);                 // appended to what was there
  // The last row's time is text here, so 0 is reported and not the time of an earlier row.
  seite = kerzen_seite_lesen(R"([[0,1,1,1,1],["x",1,1,1,1]])", kStunde, kJetzt, kerzen);
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->letzte_zeit_ms, 0);
}

TEST(KerzenSeite, OtherShapesAreUnreadable) {
  // One element that is no array spoils the page, and the good row before it must not reach the
  // vector either. Text after the closing bracket is refused too.
  for (const char* body : {"", "{}", "[1,2]", R"([[1,1,1,1,1],{"a":1}])", "<html>", "[[0,1,1,1,1]] x", "\"[]\"", "[[9*3600000,1,1,1,1]]"}) {
    SCOPED_TRACE(body);
    std::vector<Kerze> kerzen;
    auto seite = kerzen_seite_lesen(body, kStunde, kJetzt, kerzen);
    ASSERT_FALSE(seite);
    EXPECT_FALSE(seite.error().empty());
    EXPECT_TRUE(kerzen.empty());
  }
  std::vector<Kerze> kerzen;
  // An empty list is a valid page without rows, not an error.
  EXPECT_TRUE(kerzen_seite_lesen("[]", kStunde, kJetzt, kerzen));
}

TEST(KerzenSeite, IntervalsAndRequestTarget) {
  EXPECT_EQ(intervall_ms("30m"), 1'800'000);
  EXPECT_EQ(intervall_ms("1h"), 3'600'000);
  // Names must match exactly: "60m" is refused although it lasts as long as "1h".
  for (const char* anders : {"1H", "60m", "30M", " 1h", "4h", ""}) EXPECT_FALSE(intervall_ms(anders)) << anders;
  EXPECT_EQ(klines_ziel("BTCUSDT", "30m", -5), "/fapi/v1/klines?symbol=BTCUSDT&interval=30m&startTime=-5&limit=1500");
}

TEST(ChartDatenText, BytesAsTheDumpWritesThem) {
  chart_b::ChartDaten daten{.symbol = "BTCUSDT",
                            .timeframe = "30m",
                            .kerzen = {{.zeit_s = 1781433000, .open = 50123.45, .high = 50200, .low = 1e-7, .close = 0.1},
                                       {.zeit_s = 0, .open = -1.5, .high = 1e21, .low = 3, .close = 4}},
                            .trades = {nlohmann::ordered_json::parse(R"({"z":1,"a":"ü","eingestiegen":2})")},
                            .offen = nlohmann::ordered_json::parse(R"({"richtung":"Long"})"),
                            .anfang_der_historie = true};
  // The dump keeps the order of insertion, so the order of these assignments is part of what is
  // checked.
  nlohmann::ordered_json erwartet;
  erwartet["symbol"] = daten.symbol;
  erwartet["timeframe"] = daten.timeframe;
  erwartet["kerzen"] = nlohmann::ordered_json::array();
  for (const auto& k : daten.kerzen) erwartet["kerzen"].push_back({k.zeit_s, k.open, k.high, k.low, k.close});
  erwartet["trades"] = daten.trades;
  erwartet["offen"] = daten.offen;
  erwartet["anfang_der_historie"] = true;
  EXPECT_EQ(chart_b::chart_daten_text(daten), erwartet.dump());

  // Empty lists must still be written as [], and a position that is not there as null.
  daten.kerzen.clear();
  daten.trades.clear();
  daten.offen = nullptr;
  daten.anfang_der_historie = false;
  EXPECT_EQ(chart_b::chart_daten_text(daten),
            R"({"symbol":"BTCUSDT","timeframe":"30m","kerzen":[],"trades":[],"offen":null,"anfang_der_historie":false})");
}

TEST(ChartZeitraum, DaysClampedAndWarmUpByTimeframe) {
  // Without a day count 365 applies; others are held between 30 and 1100, so 0 becomes 30 and 31
  // stays. The LL factor makes the step to milliseconds 64 bits wide, since the product does not
  // fit 32.
  EXPECT_EQ(chart_b::zeitraum_beginn_ms(1'000'000'000, std::nullopt), (1'000'000'000 - 365 * 86'400) * 1000LL);
  EXPECT_EQ(chart_b::zeitraum_beginn_ms(1'000'000'000, 0), (1'000'000'000 - 30 * 86'400) * 1000LL);
  EXPECT_EQ(chart_b::zeitraum_beginn_ms(1'000'000'000, 31), (1'000'000'000 - 31 * 86'400) * 1000LL);
  EXPECT_EQ(chart_b::zeitraum_beginn_ms(1'000'000'000, 4'294'967'295u), (1'000'000'000 - 1100 * 86'400) * 1000LL);
  // Both warm-ups equal 1500 candles: 1500 * 1800000 = 2700000000 and 1500 * 3600000 = 5400000000.
  // Unlike intervall_ms, this function gives "1H" the same value as "1h".
  EXPECT_EQ(chart_b::vorlauf_ms("30m"), 2'700'000'000);
  EXPECT_EQ(chart_b::vorlauf_ms("1h"), 5'400'000'000);
  EXPECT_EQ(chart_b::vorlauf_ms("1H"), 5'400'000'000);
}

}  // namespace
}  // namespace korvex::optuna_optimizer
