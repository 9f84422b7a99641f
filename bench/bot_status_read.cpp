// The bot's status reply (about 6 KB, 30 log lines) read by the strict
// reader into `RawStatus` and `VpsBotStatus` from the same value, versus a
// bare nlohmann parse of the same bytes, in the same run. Goal: at most 1.5
// times. `BM_ReadRawStatus` is the strict read alone; `BM_VpsBotStatusReply`
// the command's path (parse with the last repeated key winning, fill).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "app/strict_json.hpp"
#include "modules/vps_client/bot_status.hpp"

namespace {

std::string reply() {
  nlohmann::ordered_json body = {
      {"running", true},        {"paused", false},         {"position", "LONG"},       {"entry", "64000.5"},
      {"balance", 1234.56},     {"waehrung", "USDC"},      {"heartbeat", "2026-12-16T14:00:00Z"},
      {"size", 0.015},          {"liq_price", "51000.25"}, {"pnl_usdt", -3.2},         {"pnl_pct", 1.7},
      {"symbol", "BTC"},        {"leverage", 5},           {"sl_pct", 2.5},            {"reserve_pct", 20},
      {"timeframe", "60"},      {"zirpel", {{"angemeldet", true}}},
      {"signal_symbol", "BTCUSDT"}, {"max_usdt", nullptr}, {"margin_mode", "isolated"}, {"boerse", "hyperliquid"},
      {"dry_run", false},       {"testnet", false},        {"sprache", "de"},          {"kurs", 64123.5},
      {"pruefung", {{"urteil", "ok"}, {"woche", "2026-W50"}, {"punkte", {1, 2, 3}}}}};
  auto& log = body["log"] = nlohmann::ordered_json::array();
  for (int i = 0; i < 30; ++i)
    log.push_back({{"time", fmt::format("14:{:02}:{:02}", i, i)},
                   {"msg", fmt::format("Signal LONG BTCUSDT 60 empfangen, Position {} eröffnet, Hebel 5, Marge 25 USDC, "
                                       "Stop bei 62.000, Ziel 68.000, Kontostand 1.234,56 USDC",
                                       i)},
                   {"type", i % 3 == 0 ? "ok" : "info"}});
  return body.dump();
}

const std::string& body() {
  static const std::string text = reply();
  return text;
}

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body()));
  state.counters["bytes"] = static_cast<double>(body().size());
}
BENCHMARK(BM_BareParse);

void BM_RawStatusAndVpsBotStatus(benchmark::State& state) {
  using namespace korvex;
  for (auto _ : state) {
    auto value = strict_json::parse(body());
    auto raw = vps_client::raw_status_from(*value);
    auto card = vps_client::vps_bot_status_from(*value, "2026-12-16T14:00:00Z");
    benchmark::DoNotOptimize(raw);
    benchmark::DoNotOptimize(card);
  }
}
BENCHMARK(BM_RawStatusAndVpsBotStatus);

void BM_ReadRawStatus(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(korvex::vps_client::read_raw_status(body()));
}
BENCHMARK(BM_ReadRawStatus);

void BM_VpsBotStatusReply(benchmark::State& state) {
  using namespace korvex;
  for (auto _ : state) {
    auto value = strict_json::parse(body(), strict_json::Duplicates::last_wins);
    benchmark::DoNotOptimize(vps_client::vps_bot_status_from(*value, "2026-12-16T14:00:00Z"));
  }
}
BENCHMARK(BM_VpsBotStatusReply);

}  // namespace
