// The engine's trade list of 5,000 trades read from text by the strict
// reader, against nlohmann's bare DOM parse of the same text (goal: at most
// 3 times), and all figures of one report on the same trades against the
// reader's time (goal: at most 1 time).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "modules/report/kennzahlen.hpp"
#include "modules/report/trade_liste.hpp"

namespace {

using namespace korvex::report;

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

const std::string& text() {
  static const std::string value = engine_list();
  return value;
}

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
void BM_AllReportFigures(benchmark::State& state) {
  const auto trades = read_trades_antwort_text(text())->trades;
  for (auto _ : state) {
    auto window = trades_in_window(trades, std::nullopt, std::nullopt);
    auto k = *report_key_figures(window);
    auto open = open_trade_adjustment(k, 0.05);
    const double hebel = recommended_leverage(k.max_hebel);
    nlohmann::ordered_json record = {
        {"laufender_trade_exkursion", open ? *open : 0.0},
        {"hebelstufen", leverage_levels(window, k.max_hebel, 1000)},
        {"prop_firmen", prop_firm_verdicts({k.schlechtester_tag, k.equity_drawdown, k.handelstage}, std::nullopt)->first},
        {"ohne_hebel", simulate_leverage(window, 1000, 1)},
        {"mit_hebel", simulate_leverage(window, 1000, hebel)},
        {"verlustserie", losing_streak(window, hebel, 0).value_or(Verlustserie{})},
        {"rueckgang", drawdown_figures(window, hebel)},
        {"verteilung", return_distribution(window)},
        {"monate", monthly_results(window, hebel, 0, 1000)},
        {"kennzahlen", k}};
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_AllReportFigures)->Unit(benchmark::kMillisecond);

}  // namespace
