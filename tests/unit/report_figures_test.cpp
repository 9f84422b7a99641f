// The closing report's figures on small trade lists worked out by hand.
#include "modules/report/kennzahlen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace korvex::report {
namespace {

using Json = nlohmann::ordered_json;

// Milliseconds in one day: 24 × 60 × 60 × 1000.
constexpr std::int64_t kTag = 86'400'000;
constexpr std::int64_t kMaerz2 = 1772409600000;  // 2026-03-02T00:00:00Z

// Returns and excursions are fractions, so 0.02 means 2 %, while the figures under test are mostly
// in percent. `tag` counts days after 2 March 2026. The default `wert` of 0 means no amount is
// given, and the profit factor then rests on returns.
Trade trade(double rendite, double exkursion = 0.01, std::int64_t tag = 0, std::string richtung = "Long",
            double wert = 0.0) {
  // Entry is at 01:00 UTC and exit two hours later, so a trade starts and ends on the same
  // calendar day.
  const std::int64_t ein = kMaerz2 + tag * kTag + 3'600'000;
  // `Trade` takes the amount second and the excursion third, unlike this helper's own parameters.
  // Both are doubles, so swapping them would still compile.
  return {rendite, wert, exkursion, ein, ein + 7'200'000, std::move(richtung)};
}

TEST(ReportFigures, KeyFiguresOfAMixedList) {
  const std::vector<Trade> trades = {trade(0.02, 0.05, 0), trade(-0.01, 0.10, 0, "Short"), trade(0.03, 0.02, 1),
                                     trade(-0.005, 0.04, 2, "long")};
  auto k = report_key_figures(trades);
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->trades, 4u);
  EXPECT_EQ(k->gewinner, 2u);
  EXPECT_EQ(k->verlierer, 2u);
  EXPECT_DOUBLE_EQ(k->trefferquote, 50.0);
  // No amounts are set, so returns are summed: 0.02 + 0.03 won against 0.01 + 0.005 lost.
  EXPECT_NEAR(k->profit_factor, 0.05 / 0.015, 1e-12);
  EXPECT_NEAR(k->mittel_je_trade, 0.875, 1e-12);
  EXPECT_NEAR(k->avg_gewinn, 2.5, 1e-12);
  EXPECT_NEAR(k->avg_verlust, -0.75, 1e-12);
  EXPECT_NEAR(k->bester, 3.0, 1e-12);
  EXPECT_NEAR(k->schlechtester, -1.0, 1e-12);
  EXPECT_NEAR(k->schlechteste_exkursion, 10.0, 1e-12);
  EXPECT_NEAR(k->zweitschlechteste_exkursion, 5.0, 1e-12);
  EXPECT_NEAR(k->median_exkursion, 5.0, 1e-12);  // upper of the two middle values 4 and 5
  // The worst excursion of 10 % uses up the margin at leverage 10, so this is 100 / 10.
  EXPECT_NEAR(k->max_hebel, 10.0, 1e-12);
  // Equity falls from 1.02 to 1.0098, which is 1 % below its peak. The last trade costs just 0.5 %
  // from the later peak, so the first fall stands.
  EXPECT_NEAR(k->equity_drawdown, 1.0, 1e-9);
  // Day 0 ends in profit despite its losing trade. Day 2 loses 0.5 %, and the loss is given as a
  // positive number.
  EXPECT_NEAR(k->schlechtester_tag, 0.5, 1e-12);
  EXPECT_EQ(k->handelstage, 3u);
  EXPECT_EQ(k->long_, 2u);  // "long" is neither side
  EXPECT_EQ(k->short_, 1u);
  EXPECT_EQ(k->von_ms, trades.front().eingestiegen);
  EXPECT_EQ(k->bis_ms, trades.back().ausgestiegen);
  // Returns compound instead of adding up: the product is about 1.0349, or 3.49 %, where a plain
  // sum would give 3.5 %.
  EXPECT_NEAR(k->rendite_gesamt, (1.02 * 0.99 * 1.03 * 0.995 - 1) * 100, 1e-9);

  const Json written = *k;
  std::vector<std::string> keys;
  // The ordered JSON keeps the order of writing, so this compares names and sequence. The members
  // `long_` and `short_` appear as "long" and "short", since the plain words are keywords in C++.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"trades", "gewinner", "verlierer", "trefferquote", "profit_factor",
                                            "mittel_je_trade", "avg_gewinn", "avg_verlust", "bester", "schlechtester",
                                            "schlechteste_exkursion", "zweitschlechteste_exkursion",
                                            "median_exkursion", "max_hebel", "equity_drawdown", "schlechtester_tag",
                                            "handelstage", "long", "short", "von_ms", "bis_ms", "rendite_gesamt"}));
}

TEST(ReportFigures, EdgeListsOfTheKeyFigures) {
  EXPECT_EQ(report_key_figures({}).error(), "Keine Trades im gewählten Zeitraum.");

  const auto one = report_key_figures({trade(0.01, 0.07, 4)});
  // With a single trade there is no second excursion, and the figure is 0 instead of a repeat of
  // the worst.
  EXPECT_EQ(one->zweitschlechteste_exkursion, 0.0);
  EXPECT_NEAR(one->median_exkursion, 7.0, 1e-12);
  // Only the day argument affects the times, so a trade with zero figures serves to work out the
  // expected values.
  EXPECT_EQ(one->von_ms, trade(0, 0, 4).eingestiegen);
  EXPECT_EQ(one->bis_ms, trade(0, 0, 4).ausgestiegen);

  const std::vector<Trade> winners = {trade(0.01), trade(0.02)};
  const auto only_winners = report_key_figures(winners);
  EXPECT_EQ(only_winners->verlierer, 0u);
  EXPECT_EQ(only_winners->avg_verlust, 0.0);
  EXPECT_EQ(only_winners->profit_factor, 0.0);  // no divisor: 0, as stored reports expect
  // A list without a loser gives no streak at all, not one of length 0.
  EXPECT_FALSE(losing_streak(winners, 1, 0));

  const std::vector<Trade> zero = {trade(0.01), trade(0.0)};
  // A return of exactly 0 counts as a loss, and the streak checks below follow the same rule.
  EXPECT_EQ(report_key_figures(zero)->verlierer, 1u);
  ASSERT_TRUE(losing_streak(zero, 1, 0));
  EXPECT_EQ(losing_streak(zero, 1, 0)->von_ms, zero[1].eingestiegen);

  // Winners and losers by return, profit factor by amount once one is given.
  const auto by_value = report_key_figures({trade(0.01, 0.01, 0, "Long", 30), trade(-0.02, 0.01, 0, "Long", -10),
                                            trade(0.01, 0.01, 0, "Long", 0)});
  // The third trade has an amount of 0 but a positive return and is still a winner.
  EXPECT_EQ(by_value->gewinner, 2u);
  // The amounts give 30 / 10 = 3. By returns it would be 0.02 / 0.02 = 1, so the result shows
  // which basis was used.
  EXPECT_NEAR(by_value->profit_factor, 3.0, 1e-12);
}

TEST(ReportFigures, NoExcursionLeavesTheMaximumLeverageOpen) {
  const std::vector<Trade> trades = {trade(0.01, 0.0), trade(-0.01, 0.0)};
  auto k = report_key_figures(trades);
  // No move against the trades means no leverage would have reached the margin, hence infinity.
  EXPECT_TRUE(std::isinf(k->max_hebel));
  // JSON has no infinity; the library writes numbers that are not finite as null.
  EXPECT_EQ(Json(*k)["max_hebel"].dump(), "null");
  EXPECT_EQ(recommended_leverage(k->max_hebel), 1.0);
  const auto levels = leverage_levels(trades, k->max_hebel, 1000);
  // Without a finite maximum there is nothing to scale the table by, and it has six steps.
  ASSERT_EQ(levels.size(), 6u);
  EXPECT_EQ(levels.back().hebel, 6.0);
}

TEST(ReportFigures, RecommendedLeverageAndLevels) {
  struct Case {
    double max_hebel;
    double empfohlen;
    std::size_t levels;
  };
  const std::vector<Trade> trades = {trade(0.01, 0.0)};
  // The rows fit half the maximum rounded down, but at least 1: 7.3 gives 3 and 1.5 gives 1. The
  // levels run one past the maximum rounded up, so 7.3 gives 8 + 1 = 9, and 40 stops at 12.
  // Not-a-number gives 1 and six levels.
  for (const auto& c : std::vector<Case>{{7.3, 3, 9}, {1.5, 1, 3}, {0.8, 1, 2}, {40, 20, 12}, {1.0, 1, 2},
                                         {std::nan(""), 1, 6}, {2.0, 1, 3}}) {
    SCOPED_TRACE(c.max_hebel);
    EXPECT_EQ(recommended_leverage(c.max_hebel), c.empfohlen);
    const auto levels = leverage_levels(trades, c.max_hebel, 100);
    ASSERT_EQ(levels.size(), c.levels);
    // Steps are the whole numbers from 1 upward without gaps.
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i].hebel, static_cast<double>(i + 1));
  }
}

TEST(ReportFigures, OpenTradeWorseThanEveryClosedOne) {
  const auto base = report_key_figures({trade(0.01, 0.12), trade(0.01, 0.05)});
  // The adjustment changes its argument, so each part of this test works on a copy and `base`
  // stays as the reference.
  auto k = *base;
  // An open excursion of 20 % beats the closed worst of 12 %. It takes first place, 12 moves down
  // to second and pushes out 5, and the maximum leverage falls to 100 / 20 = 5.
  EXPECT_EQ(open_trade_adjustment(k, 0.2), 20.0);
  EXPECT_EQ(k.schlechteste_exkursion, 20.0);
  EXPECT_EQ(k.zweitschlechteste_exkursion, 12.0);
  EXPECT_EQ(k.max_hebel, 5.0);
  // None of these may change anything: smaller, exactly equal, zero, negative, infinite and
  // absent. Equal counts as not worse.
  for (const std::optional<double> w :
       {std::optional<double>(0.1), std::optional<double>(0.12), std::optional<double>(0.0),
        std::optional<double>(-0.3), std::optional<double>(std::numeric_limits<double>::infinity()),
        std::optional<double>()}) {
    auto same = *base;
    EXPECT_FALSE(open_trade_adjustment(same, w));
    // Exact comparison is right here, as the fields must be untouched and not recomputed.
    EXPECT_EQ(same.schlechteste_exkursion, base->schlechteste_exkursion);
    EXPECT_EQ(same.zweitschlechteste_exkursion, base->zweitschlechteste_exkursion);
    EXPECT_EQ(same.max_hebel, base->max_hebel);
  }
}

TEST(ReportFigures, SimulationWipesOutOnTheExcursionFirst) {
  // In profit, but the move against it reached the margin at leverage 2.
  const std::vector<Trade> trades = {trade(0.1, 0.1, 0), trade(0.2, 0.5, 1), trade(0.1, 0.1, 2)};
  // The first trade makes 1200 out of 1000. On the second, 0.5 × 2 uses up the whole margin, so
  // its gain of 20 % no longer counts and the third trade is not reached.
  const auto level2 = simulate_leverage(trades, 1000, 2);
  EXPECT_TRUE(level2.liquidiert);
  // The wipe-out is dated to the entry of the trade that caused it, not to its exit.
  EXPECT_EQ(level2.liquidiert_am, trades[1].eingestiegen);
  EXPECT_EQ(level2.endkapital, 0.0);
  EXPECT_EQ(level2.faktor, 0.0);
  EXPECT_EQ(level2.rendite, -100.0);

  // At leverage 1 the same excursion takes only half the margin, so the three gains compound to
  // 1452.
  const auto level1 = simulate_leverage(trades, 1000, 1);
  EXPECT_FALSE(level1.liquidiert);
  EXPECT_FALSE(level1.liquidiert_am);
  EXPECT_NEAR(level1.endkapital, 1000 * 1.1 * 1.2 * 1.1, 1e-9);
  EXPECT_NEAR(level1.faktor, 1.452, 1e-12);
  EXPECT_NEAR(level1.rendite, 45.2, 1e-9);
  EXPECT_TRUE(Json(level1)["liquidiert_am"].is_null());

  // A loss that takes the equity to zero or below wipes out as well.
  const auto gone = simulate_leverage({trade(-0.5, 0.1)}, 100, 3);
  // The excursion takes just 0.1 × 3 = 30 % of the margin. The loss of 0.5 × 3 = 150 % is what
  // brings the equity below zero.
  EXPECT_TRUE(gone.liquidiert);
}

TEST(ReportFigures, DistributionBuckets) {
  const auto buckets = return_distribution({trade(-0.001), trade(0.02), trade(0.039), trade(-0.005), trade(0.5e300)});
  // Buckets are 2 points wide and leave out empty ones, so nothing stands for 0 to 2. The lower
  // edge belongs to the bucket: 2 % falls into 2 to 4, together with 3.9 %.
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_EQ(buckets[0].von, -2.0);
  EXPECT_EQ(buckets[0].bis, 0.0);
  EXPECT_EQ(buckets[0].anzahl, 2u);
  EXPECT_EQ(buckets[1].von, 2.0);
  EXPECT_EQ(buckets[1].bis, 4.0);
  EXPECT_EQ(buckets[1].anzahl, 2u);
  // A return past every integer lands in the saturated top bucket.
  EXPECT_EQ(buckets[2].von, 9223372036854775807.0);
  EXPECT_EQ(buckets[2].anzahl, 1u);
}

TEST(ReportFigures, MonthsInListOrder) {
  constexpr std::int64_t kApril = 31;  // days after 2 March
  const std::vector<Trade> trades = {trade(0.1, 0.01, 0), trade(0.1, 0.01, 5), trade(-0.1, 0.01, kApril),
                                     trade(0.05, 0.01, 10)};
  // At leverage 2 and without puffer, 100 grows by 20 % twice to 144, loses 20 % to 115.2 and
  // gains 10 % to 126.72.
  const auto months = monthly_results(trades, 2, 0, 100);
  // The last trade is dated in March but follows one from April. Months are grouped as they come
  // in the list, so March appears twice instead of being merged.
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].monat, "2026-03");
  EXPECT_EQ(months[0].trades, 2u);
  EXPECT_NEAR(months[0].start, 100, 1e-12);
  EXPECT_NEAR(months[0].ende, 144, 1e-9);
  EXPECT_NEAR(months[0].rendite, 44, 1e-9);
  EXPECT_EQ(months[1].monat, "2026-04");
  // Each month starts from the capital the entry before it ended with.
  EXPECT_NEAR(months[1].start, 144, 1e-9);
  EXPECT_NEAR(months[1].ende, 115.2, 1e-9);
  EXPECT_EQ(months[2].monat, "2026-03");
  EXPECT_NEAR(months[2].ende, 126.72, 1e-9);
  // The puffer takes its share of every trade.
  EXPECT_NEAR(monthly_results({trade(0.1)}, 1, 0.5, 100)[0].ende, 105, 1e-9);
  // The same month a year later is a month of its own.
  const auto two_years = monthly_results({trade(0.1, 0.01, 0), trade(0.1, 0.01, 365)}, 1, 0, 100);
  // Both trades fall in March, so comparing the month number alone would have merged them.
  ASSERT_EQ(two_years.size(), 2u);
  EXPECT_EQ(two_years[1].monat, "2027-03");
}

TEST(ReportFigures, LosingStreakTies) {
  // Two runs of three: -4 % and -6 % in total; the deeper one wins.
  const std::vector<Trade> trades = {trade(-0.01, 0.01, 0), trade(-0.01, 0.01, 1), trade(-0.02, 0.01, 2),
                                     trade(0.05, 0.01, 3),  trade(-0.02, 0.01, 4), trade(-0.02, 0.01, 5),
                                     trade(-0.02, 0.01, 6), trade(0.01, 0.01, 7)};
  // Both runs have three losses. The first multiplies to about 0.970 and the second to 0.98 × 0.98
  // × 0.98, about 0.941, so the deeper one is chosen.
  const auto streak = losing_streak(trades, 2, 0);
  ASSERT_TRUE(streak);
  EXPECT_EQ(streak->trades, 3u);
  EXPECT_EQ(streak->von_ms, trades[4].eingestiegen);
  // The streak lasts from the entry of its first trade to the exit of its last.
  EXPECT_EQ(streak->bis_ms, trades[6].ausgestiegen);
  EXPECT_NEAR(streak->ohne_hebel, (0.98 * 0.98 * 0.98 - 1) * 100, 1e-9);
  // Leverage applies to each trade before compounding: 2 % becomes 4 %, so the factor is 0.96
  // three times over, and not twice the unlevered result.
  EXPECT_NEAR(streak->mit_hebel, (0.96 * 0.96 * 0.96 - 1) * 100, 1e-9);

  // Equal length and equal product: the earlier run stays.
  const std::vector<Trade> even = {trade(-0.01, 0.01, 0), trade(0.05, 0.01, 1), trade(-0.01, 0.01, 2)};
  EXPECT_EQ(losing_streak(even, 1, 0)->von_ms, even[0].eingestiegen);
  // A longer run wins however shallow; the levered figure never falls below -100.
  const std::vector<Trade> longer = {trade(-0.5, 0.01, 0), trade(0.05, 0.01, 1), trade(-0.001, 0.01, 2),
                                     trade(-0.001, 0.01, 3)};
  // Two losses of 0.1 % outrank a single one of 50 %, because length is compared before depth.
  EXPECT_EQ(losing_streak(longer, 1, 0)->trades, 2u);
  // A loss of 60 % at leverage 3 would be -180 %; the figure stops at -100.
  EXPECT_EQ(losing_streak({trade(-0.6)}, 3, 0)->mit_hebel, -100.0);
}

TEST(ReportFigures, DrawdownWithAndWithoutLeverage) {
  const std::vector<Trade> trades = {trade(0.1, 0.01, 0), trade(-0.2, 0.01, 1), trade(0.05, 0.01, 2)};
  // Unlevered equity goes from 1.1 to 0.88, a fall of 20 %. With leverage 2 it goes from 1.2 to
  // 0.72, a fall of 40 %.
  const auto r = drawdown_figures(trades, 2);
  EXPECT_NEAR(r.ohne_hebel, -20.0, 1e-9);
  EXPECT_NEAR(r.mit_hebel, -40.0, 1e-9);
  // The span runs from the exit that set the peak to the exit that set the low. The small recovery
  // afterwards does not extend it.
  EXPECT_EQ(r.von_ms, trades[0].ausgestiegen);
  EXPECT_EQ(r.bis_ms, trades[1].ausgestiegen);

  const std::vector<Trade> rising = {trade(0.1, 0.01, 0), trade(0.1, 0.01, 1)};
  const auto none = drawdown_figures(rising, 3);
  EXPECT_EQ(none.mit_hebel, 0.0);
  // Without a fall there is no span, so both ends rest on the first entry.
  EXPECT_EQ(none.von_ms, rising[0].eingestiegen);
  EXPECT_EQ(none.bis_ms, rising[0].eingestiegen);

  // A fall from the starting equity counts from the first entry.
  const std::vector<Trade> falling = {trade(-0.1, 0.01, 0), trade(-0.1, 0.01, 1)};
  const auto from_start = drawdown_figures(falling, 1);
  // The starting equity of 1 is itself a peak: 0.9 × 0.9 leaves 0.81, which is 19 % below it.
  EXPECT_NEAR(from_start.mit_hebel, -19.0, 1e-9);
  EXPECT_EQ(from_start.von_ms, falling[0].eingestiegen);
  EXPECT_EQ(from_start.bis_ms, falling[1].ausgestiegen);
}

TEST(ReportFigures, WindowKeepsEntriesWithinBothBounds) {
  const std::vector<Trade> trades = {trade(0.01, 0.01, 0), trade(0.02, 0.01, 1), trade(0.03, 0.01, 2)};
  EXPECT_EQ(trades_in_window(trades, std::nullopt, std::nullopt).size(), 3u);
  // With both bounds on the same entry time the trade is still kept, which shows that both ends
  // are inclusive.
  const auto middle = trades_in_window(trades, trades[1].eingestiegen, trades[1].eingestiegen);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0].rendite, 0.02);
  EXPECT_EQ(trades_in_window(trades, trades[1].eingestiegen, std::nullopt).size(), 2u);
  // One millisecond before the second entry leaves only the first trade. Its exit plays no part in
  // the choice.
  EXPECT_EQ(trades_in_window(trades, std::nullopt, trades[1].eingestiegen - 1).size(), 1u);
  // Bounds in reversed order give an empty list and no error.
  EXPECT_TRUE(trades_in_window(trades, trades[2].eingestiegen, trades[0].eingestiegen).empty());
}

TEST(ReportFigures, UtcCalendarKeys) {
  EXPECT_EQ(utc_day(0), "1970-01-01");
  // One millisecond before 1970 must belong to the day before. Division that rounds toward zero
  // would put it on 1 January.
  EXPECT_EQ(utc_day(-1), "1969-12-31");
  EXPECT_EQ(utc_day(kMaerz2 - 1), "2026-03-01");
  // The year 2000 is a leap year because it is divisible by 400, although it is also divisible by
  // 100.
  EXPECT_EQ(utc_day(951782400000), "2000-02-29");
  EXPECT_EQ(utc_month(kMaerz2), "2026-03");
}

TEST(ReportFigures, PropFirmVerdictsFromTheBuiltInRules) {
  // The first argument holds daily loss, total loss and trading days; without a folder the
  // built-in rules apply.
  auto verdicts = prop_firm_verdicts({4.5, 7.0, 10}, std::nullopt);
  ASSERT_TRUE(verdicts) << verdicts.error();
  // The result pairs the verdicts with the date of the rule set they rest on.
  EXPECT_EQ(verdicts->second, "2026-09-30");
  ASSERT_EQ(verdicts->first.size(), 3u);
  EXPECT_TRUE(verdicts->first[0].irgendein_tarif);
  EXPECT_FALSE(verdicts->first[1].irgendein_tarif);
  EXPECT_TRUE(verdicts->first[2].irgendein_tarif);
}

}  // namespace
}  // namespace korvex::report
