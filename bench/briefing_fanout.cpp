// The briefing's six fetches against slow fakes: together they should take
// about as long as the slowest alone (within 1.3×), also when the caller sits
// on a worker pool of two threads; one after another for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/runtime.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "fakes/market_data_fakes.hpp"
#include "modules/briefing/briefing_fetches.hpp"

namespace {

using namespace std::chrono_literals;
using namespace korvex;
using namespace korvex::briefing;

// The fakes are members declared before `endpoints`, so they are already running when the
// constructor body asks for their addresses.
struct Stage {
  Stage() {
    // Fifteen symbols at 200 ms each would add up to 3 s if asked strictly one by one, longer than
    // a single 1 s answer from the other fakes.
    for (int i = 0; i < 15; ++i) {
      const std::string symbol = "SYM" + std::to_string(i);
      symbols.push_back(symbol);
      yahoo.set_meta(symbol, test::FakeYahoo::meta(symbol, 100 + i, 99));
    }
    yahoo.set_delay(200ms);
    // The accepted keys here and below must be the same strings as in `keys`.
    fmp.accept_key("fmp");
    fmp.set_delay(1s);
    fred.accept_key("fred");
    fred.set_observation("CPIAUCSL", "2026-11-01", "321.465");
    fred.set_observation("DFF", "2026-12-16", "3.83");
    fred.set_delay(1s);
    databento.accept_key("databento");
    databento.set_delay(1s);
    hyperliquid.set_asset_delay(1s);
    // Filled by position, so the addresses must stay in the field order of `BriefingEndpoints`.
    endpoints = {yahoo.base_url(), fmp.base_url(), fred.base_url(), databento.base_url(), hyperliquid.base_url()};
  }
  test::FakeYahoo yahoo;
  test::FakeFmp fmp;
  test::FakeFred fred;
  test::FakeDatabento databento;
  test::FakeHyperliquid hyperliquid;
  BriefingEndpoints endpoints;
  std::vector<std::string> symbols;
  std::vector<std::string> coins{"BTC", "ETH"};
  BriefingKeys keys{"fmp", "fred", "databento"};
};

// Built on first use, before the calling benchmark's loop, and then shared, so starting the fakes
// is not timed.
Stage& stage() {
  static Stage s;
  return s;
}

void BM_SlowestFetchAlone(benchmark::State& state) {
  auto& s = stage();
  for (auto _ : state) benchmark::DoNotOptimize(fetch_quotes(s.symbols, s.endpoints));
}

void BM_AllSixAtOnce(benchmark::State& state) {
  auto& s = stage();
  for (auto _ : state) benchmark::DoNotOptimize(fetch_briefing_data(s.symbols, s.coins, s.keys, "2026-12-17", s.endpoints));
}

// The collection as a command runs it: on a worker of a pool capped at two.
void BM_AllSixOnAPoolOfTwo(benchmark::State& state) {
  auto& s = stage();
  // Created outside the loop to keep thread start-up out of the measurement.
  WorkerPool pool(2);
  for (auto _ : state) {
    std::promise<CollectedData> done;
    // The future is taken before the task is posted. The task refers to `done` on this stack, and
    // `get()` holds the iteration open until the value is there. This thread waits outside the
    // pool, so the collection itself takes one of the two workers.
    auto result = done.get_future();
    pool.post([&] { done.set_value(fetch_briefing_data(s.symbols, s.coins, s.keys, "2026-12-17", s.endpoints)); });
    benchmark::DoNotOptimize(result.get());
  }
  pool.stop_and_join();
}

// Uses the same arguments as the combined run, so the delays add up here instead of overlapping.
void BM_SixOneAfterAnother(benchmark::State& state) {
  auto& s = stage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fetch_quotes(s.symbols, s.endpoints));
    benchmark::DoNotOptimize(fetch_hyperliquid_quotes(s.coins, s.endpoints));
    benchmark::DoNotOptimize(fetch_earnings(s.keys.fmp, "2026-12-17", s.endpoints));
    benchmark::DoNotOptimize(fetch_news(s.keys.fmp, s.endpoints));
    benchmark::DoNotOptimize(fetch_macro_data(s.keys.fred, s.endpoints));
    benchmark::DoNotOptimize(check_databento_key(s.keys.databento, s.endpoints));
  }
}

}  // namespace

// Wall-clock time is used because the fetches mostly wait, which CPU time would hardly show. The
// iteration counts are fixed since one pass can take seconds.
BENCHMARK(BM_SlowestFetchAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AllSixAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AllSixOnAPoolOfTwo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SixOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
