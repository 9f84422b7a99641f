// The engine's trade list of 5,000 trades read from text by the strict
// reader, against nlohmann's bare DOM parse of the same text (goal: at most
// 3 times). `BM_AllReportFigures`: every figure of one report on the same
// trades, written as the report's record, against the same figures computed
// by plain loops over the trades into plain structs (the prop-firm rules are
// judged by the same call on both sides), alternated in one run (ratio_min,
// ratio_median of the pairs). The loops' figures are checked against the
// product's before measuring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/report/kennzahlen.hpp"
#include "modules/report/trade_liste.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex::report;

// Builds one synthetic trade list as JSON text and measures work on it: parsing it, reading it
// into trades, and computing a report's figures from them. The list is generated from a fixed
// seed, so repeated runs on one platform see the same trades. The two read benchmarks run
// separately on the shared text. The figures benchmark reads the trades once, passes them through
// product_figures and plain_figures, and lets differences compare the results before any timing
// starts. Trades must stay in order of entry, because both the streaks and the months depend on
// it.
std::string engine_list() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> rendite(-0.03, 0.035), exkursion(0.0, 0.08);
  nlohmann::ordered_json list = {{"study", "korvex-scan"}, {"source", "scan"}, {"currency", "USDT"}};
  auto& trades = list["trades"] = nlohmann::ordered_json::array();
  std::int64_t t = 1'735'689'600'000;  // 2025-01-01
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t ein = t + 3'600'000;
    t += 7'200'000;
    trades.push_back({{"rendite", rendite(random)},
                      {"wert", 0},
                      {"exkursion", exkursion(random)},
                      {"eingestiegen", ein},
                      {"ausgestiegen", t},
                      {"richtung", i % 3 == 0 ? "Short" : "Long"}});
  }
  return list.dump();
}

// Built on the first call and kept, so the benchmarks that follow share the same bytes.
const std::string& text() {
  static const std::string value = engine_list();
  return value;
}

// The baseline for BM_EngineListReader; the two are not alternated, so their ratio has to be taken
// from the two reported times.
void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
  state.counters["bytes"] = static_cast<double>(text().size());
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_EngineListReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_trades_antwort_text(text()));
}
BENCHMARK(BM_EngineListReader)->Unit(benchmark::kMillisecond);

// Every figure the report build computes once its trades are read.
nlohmann::ordered_json product_figures(const std::vector<Trade>& trades) {
  auto window = trades_in_window(trades, std::nullopt, std::nullopt);
  auto k = *report_key_figures(window);
  // Called before max_hebel is read below; the plain loops likewise bring in the same 0.05 before
  // they derive their own maximum.
  auto open = open_trade_adjustment(k, 0.05);
  const double hebel = recommended_leverage(k.max_hebel);
  return {{"laufender_trade_exkursion", open ? *open : 0.0},
          {"hebelstufen", leverage_levels(window, k.max_hebel, 1000)},
          {"prop_firmen", prop_firm_verdicts({k.schlechtester_tag, k.equity_drawdown, k.handelstage}, std::nullopt)->first},
          {"ohne_hebel", simulate_leverage(window, 1000, 1)},
          {"mit_hebel", simulate_leverage(window, 1000, hebel)},
          {"verlustserie", losing_streak(window, hebel, 0).value_or(Verlustserie{})},
          {"rueckgang", drawdown_figures(window, hebel)},
          {"verteilung", return_distribution(window)},
          {"monate", monthly_results(window, hebel, 0, 1000)},
          {"kennzahlen", k}};
}

// The same figures from plain loops: days and months as numbers, no texts, no JSON.
struct Plain {
  // Returns, excursions and drawdowns are held as fractions here, while the report's record has
  // percent; differences() multiplies by 100 when comparing.
  std::uint32_t gewinner = 0, verlierer = 0, longs = 0, shorts = 0, handelstage = 0;
  // The start values of bester and schlechtester lie outside any real return, so the first trade
  // replaces both.
  double summe = 0, gewinne = 0, verluste = 0, bester = -1e300, schlechtester = 1e300;
  double drawdown = 0, produkt = 1, schlechtester_tag = 0, schlechteste = 0, zweite = 0, median = 0;
  double max_hebel = 0, empfohlen = 1;
  std::vector<double> stufen;  // end capital per leverage level, 0 when liquidated
  double mit_hebel_ende = 0;
  std::vector<std::pair<std::int64_t, std::uint32_t>> verteilung;
  std::vector<std::pair<std::int64_t, double>> monate;  // month number and end capital
  std::uint32_t serie = 0;
  double serie_produkt = 1, rueckgang = 0, rueckgang_hebel = 0;
  std::size_t firmen = 0;
};

double simulate(const std::vector<Trade>& trades, double hebel) {
  double equity = 1000;
  for (const auto& t : trades) {
    if (t.exkursion * hebel >= 1.0) return 0;
    equity += t.rendite * equity * hebel;
    if (equity <= 0) return 0;
  }
  return equity;
}

// Turns a UTC time in ms into year * 12 + month, so neighbouring months differ by 1, even across a
// year's end. Needs ms of 0 or more, since integer division rounds towards zero. For 2025-01-01,
// 20,089 days since 1970 become 739,557, then era 5, doe 9,072, yoe 24, doy 306, mp 10 and month
// 1, which gives 2025 * 12 + 1 = 24,301.
std::int64_t month_number(std::int64_t ms) {
  std::int64_t days = ms / 86'400'000 + 719'468;  // days since 0000-03-01
  // An era is 400 years, or 146,097 days, after which the Gregorian leap pattern repeats.
  const std::int64_t era = days / 146'097, doe = days - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  // Years start in March here, which puts the leap day last, so month lengths need no leap-year
  // case.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1.
  return (yoe + era * 400 + (month <= 2)) * 12 + month;
}

// Needs at least two trades, because the two largest excursions are read without a size check.
Plain plain_figures(const std::vector<Trade>& trades) {
  Plain p;
  double equity = 1, peak = 1;
  std::unordered_map<std::int64_t, double> days;
  std::unordered_map<std::int64_t, std::uint32_t> buckets;
  std::vector<double> excursions;
  excursions.reserve(trades.size());
  std::uint32_t run = 0;
  double run_product = 1;
  for (const auto& t : trades) {
    // A return of exactly 0 counts as a loser and extends a losing streak.
    const bool loser = !(t.rendite > 0);
    (loser ? p.verlierer : p.gewinner)++;
    (loser ? p.verluste : p.gewinne) += t.rendite;
    p.summe += t.rendite;
    p.bester = std::max(p.bester, t.rendite);
    p.schlechtester = std::min(p.schlechtester, t.rendite);
    equity *= 1 + t.rendite;
    peak = std::max(peak, equity);
    // The peak is raised first, so the drawdown cannot go below 0.
    p.drawdown = std::max(p.drawdown, (peak - equity) / peak);
    p.produkt *= 1 + t.rendite;
    // Returns are added, not compounded, per UTC day of the exit; the months further down go by
    // the entry instead.
    days[t.ausgestiegen / 86'400'000] += t.rendite;
    p.longs += t.richtung == "Long";
    p.shorts += t.richtung == "Short";
    excursions.push_back(t.exkursion);
    // Buckets are 2 percent wide and keyed by their lower edge: 0.035 gives 1.75, floor 1, key 2,
    // and -0.005 gives -0.25, floor -1, key -2. Truncating instead of floor would merge small
    // losses with small gains.
    ++buckets[2 * static_cast<std::int64_t>(std::floor(t.rendite * 50.0))];
    if (loser) {
      ++run;
      run_product *= 1 + t.rendite;
      // The longest run wins, and between equal lengths the one with the smaller product, the
      // deeper loss. Checking at each loser also catches a run that lasts to the final trade.
      if (run > p.serie || (run == p.serie && run_product < p.serie_produkt)) {
        p.serie = run;
        p.serie_produkt = run_product;
      }
    } else {
      run = 0;
      run_product = 1;
    }
  }
  for (const auto& [day, sum] : days) p.schlechtester_tag = std::min(p.schlechtester_tag, sum);
  p.handelstage = static_cast<std::uint32_t>(days.size());
  // Only the middle element is put in place, without a full sort; with 5,000 trades that is index
  // 2,500, the upper of the two middle ones.
  std::nth_element(excursions.begin(), excursions.begin() + excursions.size() / 2, excursions.end());
  p.median = excursions[excursions.size() / 2];
  std::partial_sort(excursions.begin(), excursions.begin() + 2, excursions.end(), std::greater<>());
  // The 0.05 acts as a floor, which keeps max_hebel at 20 or less and rules out a division by 0.
  // If the largest excursion is 0.03, schlechteste becomes 0.05 and zweite 0.03.
  p.schlechteste = std::max(excursions[0], 0.05);
  p.zweite = excursions[0] < 0.05 ? excursions[0] : excursions[1];
  p.max_hebel = 1 / p.schlechteste;
  p.empfohlen = std::max(1.0, std::floor(p.max_hebel * 0.5));
  // With a worst excursion of 0.08, max_hebel is 12.5: the levels would be 13 + 1 = 14 and are cut
  // to 12, and the recommended leverage is floor(6.25) = 6.
  const int levels = static_cast<int>(std::clamp(std::ceil(p.max_hebel) + 1.0, 2.0, 12.0));
  for (int h = 1; h <= levels; ++h) p.stufen.push_back(simulate(trades, h));
  p.mit_hebel_ende = simulate(trades, p.empfohlen);
  p.verteilung.assign(buckets.begin(), buckets.end());
  // The hash map yields its buckets in no fixed order.
  std::sort(p.verteilung.begin(), p.verteilung.end());
  double capital = 1000, level_equity = 1, level_peak = 1;
  for (const auto& t : trades) {
    const std::int64_t month = month_number(t.eingestiegen);
    // Only the last month is compared, so trades out of entry order would open the same month
    // twice. A new month starts with the capital carried over.
    if (p.monate.empty() || p.monate.back().first != month) p.monate.emplace_back(month, capital);
    capital += capital * t.rendite * p.empfohlen;
    p.monate.back().second = capital;
    // Held at 0 once lost, so the drawdown cannot exceed 1.
    level_equity = std::max(level_equity + t.rendite * level_equity * p.empfohlen, 0.0);
    level_peak = std::max(level_peak, level_equity);
    p.rueckgang_hebel = std::max(p.rueckgang_hebel, (level_peak - level_equity) / level_peak);
  }
  p.rueckgang = p.drawdown;
  // The day's sum is 0 or negative, so its sign is turned: -0.04 goes in as 4 percent.
  p.firmen = prop_firm_verdicts({-p.schlechtester_tag * 100, p.drawdown * 100, p.handelstage}, std::nullopt)->first.size();
  return p;
}

// The loops' figures as the product gives them, or what differs.
std::string differences(const nlohmann::ordered_json& product, const Plain& p) {
  const auto& k = product["kennzahlen"];
  // The tolerance is relative for large values and absolute below 1: 5e-6 at 5,000, but 1e-9 at
  // 0.04. Exact equality would fail on rounding, as the two sides may calculate in a different
  // order.
  auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); };
  if (k["gewinner"] != p.gewinner || k["verlierer"] != p.verlierer || k["long"] != p.longs) return "counts";
  if (k["handelstage"] != p.handelstage || !near(k["schlechtester_tag"], -p.schlechtester_tag * 100)) return "days";
  if (!near(k["equity_drawdown"], p.drawdown * 100) || !near(k["rendite_gesamt"], (p.produkt - 1) * 100))
    return "equity";
  if (!near(k["median_exkursion"], p.median * 100) || !near(k["max_hebel"], p.max_hebel)) return "excursions";
  // Sizes must match before the loop below indexes both lists.
  if (product["hebelstufen"].size() != p.stufen.size()) return "levels";
  for (std::size_t i = 0; i < p.stufen.size(); ++i)
    if (!near(product["hebelstufen"][i]["endkapital"], p.stufen[i])) return "level capital";
  if (!near(product["mit_hebel"]["endkapital"], p.mit_hebel_ende)) return "leverage";
  if (product["verteilung"].size() != p.verteilung.size()) return "distribution";
  // Capital carries over from month to month, so the last end value reflects every trade.
  if (product["monate"].size() != p.monate.size() || !near(product["monate"].back()["ende"], p.monate.back().second))
    return "months";
  if (product["verlustserie"]["trades"] != p.serie) return "streak";
  if (!near(product["rueckgang"]["mit_hebel"], -100 * p.rueckgang_hebel)) return "drawdown";
  if (product["prop_firmen"].size() != p.firmen) return "firms";
  // An empty text means that the compared figures agree.
  return {};
}

void BM_AllReportFigures(benchmark::State& state) {
  const auto trades = read_trades_antwort_text(text())->trades;
  // Both sides must do the same work for the ratio to mean anything, so a mismatch ends the
  // benchmark before timing.
  if (const auto differ = differences(product_figures(trades), plain_figures(trades)); !differ.empty())
    return state.SkipWithError(("the plain loops disagree: " + differ).c_str());
  korvex::bench::alternate(
      state, [&] { benchmark::DoNotOptimize(product_figures(trades)); },
      [&] { benchmark::DoNotOptimize(plain_figures(trades)); }, 10);
}
BENCHMARK(BM_AllReportFigures)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
