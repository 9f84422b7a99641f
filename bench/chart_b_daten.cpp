// The chart's data: one 1500-row klines page turned into candle rows against
// a bare nlohmann parse of the same body (goal: at most 1.5 times); a
// `ChartDaten` of 54,000 rows written as text against parsing that text back
// (goal: at most 1.2 times); and three years of "30m" candles end to end
// against the zero-latency fake Binance and the fake scan service, with the
// pauses between pages on real timers: `ohne_pausen_s` is the time less those
// pauses (goal: under 1.5 s).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/runtime.hpp"
#include "fakes/binance_fake.hpp"
#include "fakes/scan_fake.hpp"
#include "modules/chart_b/chart_b.hpp"
#include "modules/chart_b/chart_daten.hpp"
#include "modules/optuna_optimizer/kerzen_seite.hpp"

namespace {

using namespace korvex;

constexpr std::int64_t kHalbeStunde = 1'800'000;
constexpr std::int64_t kJetzt = 1781433600000;

const std::string& seite() {
  static const std::string text = [] {
    auto page = nlohmann::json::array();
    for (std::int64_t i = 0; i < 1500; ++i) page.push_back(test::FakeBinance::row(kJetzt - (1600 - i) * kHalbeStunde, kHalbeStunde));
    return page.dump();
  }();
  return text;
}

void BM_BareParsePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(seite()));
  state.counters["bytes"] = static_cast<double>(seite().size());
}
BENCHMARK(BM_BareParsePage);

void BM_KerzenSeiteLesen(benchmark::State& state) {
  std::vector<optuna_optimizer::Kerze> kerzen;
  for (auto _ : state) {
    kerzen.clear();
    benchmark::DoNotOptimize(optuna_optimizer::kerzen_seite_lesen(seite(), kHalbeStunde, kJetzt, kerzen));
  }
  state.counters["rows"] = static_cast<double>(kerzen.size());
}
BENCHMARK(BM_KerzenSeiteLesen);

const chart_b::ChartDaten& grosse_daten() {
  static const chart_b::ChartDaten daten = [] {
    chart_b::ChartDaten d{.symbol = "BTCUSDT", .timeframe = "30m", .kerzen = {}, .trades = {}, .offen = nullptr,
                          .anfang_der_historie = false};
    for (std::int64_t i = 0; i < 54'000; ++i) {
      const std::int64_t t = kJetzt - (54'001 - i) * kHalbeStunde;
      const double o = test::FakeBinance::price_at(t);
      const double c = test::FakeBinance::price_at(t + kHalbeStunde);
      d.kerzen.push_back({.zeit_s = t / 1000, .open = o, .high = std::max(o, c) + 12.5, .low = std::min(o, c) - 7.25, .close = c});
    }
    return d;
  }();
  return daten;
}

void BM_ChartDatenSchreiben(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(chart_b::chart_daten_text(grosse_daten()));
  state.counters["bytes"] = static_cast<double>(chart_b::chart_daten_text(grosse_daten()).size());
}
BENCHMARK(BM_ChartDatenSchreiben)->Unit(benchmark::kMillisecond);

void BM_ChartDatenZurueckLesen(benchmark::State& state) {
  const std::string text = chart_b::chart_daten_text(grosse_daten());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_ChartDatenZurueckLesen)->Unit(benchmark::kMillisecond);

void BM_DreiJahre30m(benchmark::State& state) {
  test::FakeBinance binance;
  binance.set_now_ms(kJetzt);
  test::FakeScanService scan;
  Runtime runtime(4);
  std::atomic<int> pausen{0};
  chart_b::ChartEinstellungen e;
  e.kerzen.basis = binance.base_url();
  e.kerzen.jetzt_ms = [] { return kJetzt; };
  e.kerzen.pausieren = [&](std::chrono::milliseconds dauer, std::function<void()> weiter) {
    ++pausen;
    pause_auf_zeitgeber(runtime, dauer, std::move(weiter));
  };
  e.scan_basis = scan.base_url();
  double ohne_pausen = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    pausen = 0;
    const auto start = std::chrono::steady_clock::now();
    std::promise<std::size_t> fertig;
    chart_b::chart_b_daten(e, "BTCUSDT", "30m", {{"laenge", 14}}, 1100).bei_ergebnis([&](const auto& ergebnis) {
      fertig.set_value(ergebnis ? ergebnis->text.size() : 0);
    });
    bytes = fertig.get_future().get();
    const std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - start;
    ohne_pausen = dauer.count() - pausen.load() * 0.150;
    state.SetIterationTime(dauer.count());
  }
  state.counters["ohne_pausen_s"] = ohne_pausen;
  state.counters["seiten"] = pausen.load() + 1;
  state.counters["bytes"] = static_cast<double>(bytes);
  runtime.stop();
}
BENCHMARK(BM_DreiJahre30m)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
