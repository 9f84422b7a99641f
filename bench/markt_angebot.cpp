// The market offer on a cache hit versus parsing the market list it was built
// from (goal: at most 0.1 times), and building the answer alone (goal: at most
// 0.05 times the parse). The list: ten exchanges with 3,000 markets each; the
// markets are searched near the end of each exchange's list.
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/update_server_fake.hpp"
#include "modules/markt_angebot/markt_angebot.hpp"
#include "platform/http_client.hpp"

namespace {

using korvex::markt_angebot::Json;

const Json& big_list() {
  static const Json document = [] {
    Json d = {{"stand", "2026-12-14T04:00:00Z"}, {"aliase", {{"BTC", {"XBT", "WBTC"}}, {"PEPE", {"1000PEPE"}}}}};
    Json boersen = Json::object();
    for (const auto& boerse : korvex::markt_angebot::kBoersen) {
      Json maerkte = Json::object();
      for (int i = 0; i < 3000; ++i) maerkte["COIN" + std::to_string(i)] = Json::array({"USDT", "USDC"});
      maerkte["XBT"] = Json::array({"USDT"});  // near the end, found through the alias
      boersen[std::string(boerse.id)] = {{"maerkte", std::move(maerkte)}};
    }
    d["boersen"] = std::move(boersen);
    return d;
  }();
  return document;
}

void BM_ParseMarketList(benchmark::State& state) {
  const std::string text = big_list().dump();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseMarketList)->Unit(benchmark::kMicrosecond);

// For comparison: the same text into nlohmann's map-based value, which gives
// up the members' order that the answer passes through.
void BM_ParseMarketListUnordered(benchmark::State& state) {
  const std::string text = big_list().dump();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_ParseMarketListUnordered)->Unit(benchmark::kMicrosecond);

void BM_MarktAngebotCacheHit(benchmark::State& state) {
  korvex::platform::init_http();
  korvex::test::FakeUpdateServer fake;
  fake.set_maerkte(big_list());
  korvex::markt_angebot::MarktAngebot cache({fake.base_url()});
  if (!cache.abfragen("btc")) {
    state.SkipWithError("first fetch failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cache.abfragen("btc"));
  if (fake.maerkte_hits() != 1) state.SkipWithError("a hit fetched");
}
BENCHMARK(BM_MarktAngebotCacheHit)->Unit(benchmark::kMicrosecond);

void BM_MarktAngebotBauen(benchmark::State& state) {
  const Json& document = big_list();
  for (auto _ : state) benchmark::DoNotOptimize(korvex::markt_angebot::markt_angebot_bauen(document, "BTCUSDT"));
}
BENCHMARK(BM_MarktAngebotBauen)->Unit(benchmark::kMicrosecond);

}  // namespace
