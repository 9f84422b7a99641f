// The Hyperliquid info request against a fake on loopback versus a raw
// libcurl POST on a fresh handle to the same fake (goal: at most 1.1 times);
// and `boersen_status` over ten answering fakes versus ten raw sequential
// requests to them (goal: at most 1.2 times). The command's time includes
// reading ten accounts with their store entries under the database lock;
// `BM_ProbeTenExchanges` is the probing alone.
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

void BM_HyperliquidInfoMeta(benchmark::State& state) {
  korvex::platform::init_http();
  korvex::test::FakeHyperliquid fake;
  const korvex::hyperliquid::InfoTarget target{fake.base_url(), fake.base_url()};
  for (auto _ : state) {
    auto answer = korvex::hyperliquid::hyperliquid_info(Json{{"type", "meta"}}, false, target);
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_HyperliquidInfoMeta)->Unit(benchmark::kMicrosecond);

void BM_RawCurlPostMeta(benchmark::State& state) {
  korvex::platform::init_http();
  korvex::test::FakeHyperliquid fake;
  const std::string url = fake.base_url() + "/info";
  for (auto _ : state) {
    if (korvex::bench::raw_request(url, R"({"type":"meta"})", {"Content-Type: application/json"}) != 200) {
      state.SkipWithError("no 200");
      break;
    }
  }
}
BENCHMARK(BM_RawCurlPostMeta)->Unit(benchmark::kMicrosecond);

// The raw request plus the JSON parse the info request must do: what is left
// between this and the info request is the client's own cost.
void BM_RawCurlPostMetaParsed(benchmark::State& state) {
  korvex::platform::init_http();
  korvex::test::FakeHyperliquid fake;
  const std::string url = fake.base_url() + "/info";
  for (auto _ : state) {
    std::string reply;
    if (korvex::bench::raw_request(url, R"({"type":"meta"})", {"Content-Type: application/json"}, &reply) != 200) {
      state.SkipWithError("no 200");
      break;
    }
    auto parsed = Json::parse(reply);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_RawCurlPostMetaParsed)->Unit(benchmark::kMicrosecond);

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

void BM_BoersenStatusTen(benchmark::State& state) {
  TenExchanges ten;
  const korvex::hyperliquid::ProbeSettings settings{ten.urls};
  for (auto _ : state) {
    auto items = korvex::hyperliquid::boersen_status(*ten.t.app.state(), settings);
    if (!items || items->size() != 10) {
      state.SkipWithError(items ? "not ten items" : items.error().c_str());
      break;
    }
    for (const auto& item : *items)
      if (!item.erreichbar) state.SkipWithError(("unreachable: " + item.boerse).c_str());
  }
}
BENCHMARK(BM_BoersenStatusTen)->Unit(benchmark::kMillisecond);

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

void BM_TenRawSequentialRequests(benchmark::State& state) {
  TenExchanges ten;
  std::vector<korvex::hyperliquid::ProbeRequest> probes;
  for (const auto& [id, fake] : ten.fakes) probes.push_back(*korvex::hyperliquid::ping_exchange(id, ten.urls));
  for (auto _ : state) {
    for (const auto& probe : probes) {
      const auto body = probe.body ? std::optional<std::string>(probe.body->dump()) : std::nullopt;
      const std::vector<std::string> headers = probe.body ? std::vector<std::string>{"Content-Type: application/json"}
                                                          : std::vector<std::string>{};
      if (korvex::bench::raw_request(probe.url, body, headers) != 200) {
        state.SkipWithError(("no 200 from " + probe.url).c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_TenRawSequentialRequests)->Unit(benchmark::kMillisecond);

}  // namespace
