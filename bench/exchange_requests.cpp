// The Hyperliquid info request against a fake on loopback versus a raw
// libcurl POST on a fresh handle to the same fake (goal: at most 1.1 times);
// and `boersen_status` over ten answering fakes versus ten raw sequential
// requests to them (goal: at most 1.2 times); each pair alternated in one
// benchmark. The command's time includes reading ten accounts with their
// store entries under the database lock; `BM_ProbeTenExchanges` is the
// probing alone.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/exchange_fake.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/hyperliquid/exchange_reachability.hpp"
#include "modules/hyperliquid/info_request.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace {

using korvex::hyperliquid::Json;
using korvex::platform::Service;

void raw_meta_or_skip(benchmark::State& state, const std::string& url, bool parse) {
  std::string reply;
  if (korvex::bench::raw_request(url, R"({"type":"meta"})", {"Content-Type: application/json"}, &reply) != 200)
    return state.SkipWithError("no 200");
  if (parse) benchmark::DoNotOptimize(Json::parse(reply));
}

// The info request against the raw request alone (state.range(0) == 0) and
// against the raw request plus the JSON parse the info request must do (1):
// what is left between the latter two is the client's own cost.
void BM_HyperliquidInfoMetaAgainstRawPost(benchmark::State& state) {
  korvex::platform::init_http();
  korvex::test::FakeHyperliquid fake;
  const korvex::hyperliquid::InfoTarget target{fake.base_url(), fake.base_url()};
  const std::string url = fake.base_url() + "/info";
  korvex::bench::alternate(
      state,
      [&] {
        auto answer = korvex::hyperliquid::hyperliquid_info(Json{{"type", "meta"}}, false, target);
        if (!answer) state.SkipWithError(answer.error().c_str());
        benchmark::DoNotOptimize(answer);
      },
      [&] { raw_meta_or_skip(state, url, state.range(0) == 1); }, 20);
}
BENCHMARK(BM_HyperliquidInfoMetaAgainstRawPost)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct TenExchanges {
  TenExchanges() {
    korvex::platform::init_http();
    fakes["hyperliquid"] = std::make_unique<korvex::test::FakeHyperliquid>();
    urls = korvex::platform::ServiceUrls::defaults().with(Service::hyperliquid, fakes["hyperliquid"]->base_url());
    const std::map<std::string, Service> services = {
        {"binance", Service::binance}, {"bingx", Service::bingx},         {"bitget", Service::bitget},
        {"bybit", Service::bybit},     {"cryptocom", Service::cryptocom}, {"gate", Service::gate},
        {"kucoin", Service::kucoin},   {"mexc", Service::mexc},           {"okx", Service::okx}};
    auto db = t.app.state()->db.lock();
    for (const auto& [id, service] : services) {
      fakes[id] = std::make_unique<korvex::test::FakeExchange>(id);
      urls = urls.with(service, fakes[id]->base_url());
      (*db)->raw().exec("INSERT INTO hl_accounts (id, name) VALUES ('k_" + id + "', 'K')");
      (void)korvex::credential_store::write_credential("bx_boerse__k_" + id, id);
    }
  }
  korvex::test::TestApp t;
  std::map<std::string, std::unique_ptr<korvex::test::FakeService>> fakes;
  korvex::platform::ServiceUrls urls = korvex::platform::ServiceUrls::defaults();
};

// `boersen_status` against ten raw sequential requests to the same fakes.
void BM_BoersenStatusTenAgainstTenRawRequests(benchmark::State& state) {
  TenExchanges ten;
  const korvex::hyperliquid::ProbeSettings settings{ten.urls};
  std::vector<korvex::hyperliquid::ProbeRequest> probes;
  for (const auto& [id, fake] : ten.fakes) probes.push_back(*korvex::hyperliquid::ping_exchange(id, ten.urls));
  korvex::bench::alternate(
      state,
      [&] {
        auto items = korvex::hyperliquid::boersen_status(*ten.t.app.state(), settings);
        if (!items || items->size() != 10) return state.SkipWithError(items ? "not ten items" : items.error().c_str());
        for (const auto& item : *items)
          if (!item.erreichbar) return state.SkipWithError(("unreachable: " + item.boerse).c_str());
      },
      [&] {
        for (const auto& probe : probes) {
          const auto body = probe.body ? std::optional<std::string>(probe.body->dump()) : std::nullopt;
          const std::vector<std::string> headers =
              probe.body ? std::vector<std::string>{"Content-Type: application/json"} : std::vector<std::string>{};
          if (korvex::bench::raw_request(probe.url, body, headers) != 200)
            return state.SkipWithError(("no 200 from " + probe.url).c_str());
        }
      });
}
BENCHMARK(BM_BoersenStatusTenAgainstTenRawRequests)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same without the account list: the ten probes alone.
void BM_ProbeTenExchanges(benchmark::State& state) {
  TenExchanges ten;
  const korvex::hyperliquid::ProbeSettings settings{ten.urls};
  std::vector<std::string> ids;
  for (const auto& [id, fake] : ten.fakes) ids.push_back(id);
  for (auto _ : state) {
    auto items = korvex::hyperliquid::probe_exchanges(ids, settings);
    if (!items || items->size() != 10) {
      state.SkipWithError(items ? "not ten items" : items.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_ProbeTenExchanges)->Unit(benchmark::kMillisecond);

}  // namespace
