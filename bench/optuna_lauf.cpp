// Following optimisation jobs on the fake Korvex·Scan.
// `BM_PollCadence/1` and `/50`: the mean time between one job's /stand polls
// while 1 or 50 jobs are followed at once, the worker pool capped at 4
// threads and the pause 50 ms. Goal: interval_ratio (the /50 mean over the /1
// mean, both of this run) at most 1.1. Counter table_p99_us: p99 of one job
// table operation taken while the jobs run; goal below 10 µs.
// `BM_EventLatency`: the real program in browser mode, its page's event
// stream read; the time from the fake's /stand reply to the event's arrival
// on /events. Goal: p95_ms at most 0.1 × the 3 s poll pause (300 ms).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "fakes/scan_fake.hpp"
#include "modules/engine/job_tabelle.hpp"
#include "modules/optuna_optimizer/optuna_optimizer.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvex::test::FakeScanService;

double mittel_einzeln = 0;  // the /1 mean of this run, in ms

double perzentil(std::vector<double> werte, double p) {
  if (werte.empty()) return 0;
  std::sort(werte.begin(), werte.end());
  return werte[static_cast<std::size_t>(p * static_cast<double>(werte.size() - 1))];
}

void BM_PollCadence(benchmark::State& state) {
  korvex::platform::init_http();
  const int jobs = static_cast<int>(state.range(0));
  double mittel = 0;
  double p99 = 0;
  for (auto _ : state) {
    FakeScanService fake;
    korvex::test::TempDir dir;
    korvex::Runtime runtime{4};
    korvex::Options options;
    options.data_dir = dir.path();
    korvex::App app{options, runtime};
    korvex::engine::JobTabelle tabelle;
    korvex::optuna_optimizer::OptunaSettings settings;
    settings.verfolgung = {.scan_basis = fake.base_url(), .pause = 50ms, .tabelle = &tabelle};

    std::vector<std::string> ids;
    for (int i = 0; i < jobs; ++i) {
      ids.push_back(FakeScanService::lauf_id(static_cast<unsigned>(i + 1)));
      tabelle.job_anmelden(ids.back(), 100, 0);
      korvex::optuna_optimizer::lauf_begleiten(app, settings, {.job_id = ids.back(), .default_total = 100,
                                                              .symbol = "sol", .count = 10, .use_mtf = false});
    }
    // One table operation at a time from another thread while the polls run.
    std::vector<double> dauer;
    const auto bis = Clock::now() + 2s;
    for (std::size_t i = 0; Clock::now() < bis; ++i) {
      const auto vor = Clock::now();
      benchmark::DoNotOptimize(tabelle.job_gestoppt(ids[i % ids.size()]));
      dauer.push_back(std::chrono::duration<double, std::micro>(Clock::now() - vor).count());
      std::this_thread::sleep_for(200us);
    }
    for (const auto& id : ids) (void)tabelle.job_stoppen(id);
    for (const auto& id : ids)
      while (fake.abbrechen_zahl(id) == 0) std::this_thread::sleep_for(1ms);
    runtime.stop();

    std::map<std::string, std::vector<Clock::time_point>> polls;
    for (const auto& r : fake.requests())
      if (r.path == FakeScanService::kStandPath) polls[nlohmann::json::parse(r.body)["lauf"]].push_back(r.at);
    double summe = 0;
    int zahl = 0;
    for (const auto& [id, zeiten] : polls)
      for (std::size_t i = 1; i < zeiten.size(); ++i, ++zahl)
        summe += std::chrono::duration<double, std::milli>(zeiten[i] - zeiten[i - 1]).count();
    mittel = zahl ? summe / zahl : 0;
    p99 = perzentil(dauer, 0.99);
  }
  if (jobs == 1) mittel_einzeln = mittel;
  state.counters["interval_ms"] = mittel;
  state.counters["table_p99_us"] = p99;
  if (jobs > 1 && mittel_einzeln > 0) state.counters["interval_ratio"] = mittel / mittel_einzeln;
}
BENCHMARK(BM_PollCadence)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Event arrival times on the page's stream, by job id and in order.
class Strom {
 public:
  Strom(int port, std::string cookie) {
    thread_ = std::thread([this, port, cookie] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(120, 0);
      std::string puffer;
      client.Get("/events", {{"Cookie", cookie}}, [&](const char* data, std::size_t size) {
        const auto an = Clock::now();
        puffer.append(data, size);
        for (auto ende = puffer.find("\n\n"); ende != std::string::npos; ende = puffer.find("\n\n")) {
          const auto block = puffer.substr(0, ende);
          puffer.erase(0, ende + 2);
          const auto data_at = block.find("data: ");
          if (block.find("event: optuna-progress") == std::string::npos || data_at == std::string::npos) continue;
          const auto id = nlohmann::json::parse(block.substr(data_at + 6))["job_id"].get<std::string>();
          std::lock_guard lock(mutex_);
          ankuenfte_[id].push_back(an);
        }
        return !ende_;
      });
    });
  }
  ~Strom() {
    ende_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Clock::time_point> ankuenfte(const std::string& id) {
    std::lock_guard lock(mutex_);
    return ankuenfte_[id];
  }

 private:
  std::atomic<bool> ende_{false};
  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> ankuenfte_;
  std::thread thread_;
};

void BM_EventLatency(benchmark::State& state) {
  constexpr int kJobs = 4;
  constexpr std::size_t kPolls = 6;
  std::vector<double> latenz;
  for (auto _ : state) {
    FakeScanService fake;
    korvex::test::TempDir dir;
    korvex::test::KorvexProcess program(
        {.data_dir = dir / "daten", .extra_args = {}, .env = {{"KORVEX_URL_SCAN", fake.base_url()}}});
    if (!program.wait_for_stderr(korvex::test::kBereit)) {
      state.SkipWithError("korvex-core kam nicht hoch");
      return;
    }
    const auto address = program.wait_for_address();
    const auto port_at = std::string("http://127.0.0.1:").size();
    const int port = std::stoi(address->substr(port_at, address->find('/', port_at) - port_at));
    const std::string cookie = "korvex_sitzung=" + address->substr(address->find("token=") + 6);
    std::vector<std::string> ids;
    {
      Strom strom(port, cookie);
      httplib::Client page("127.0.0.1", port);
      std::this_thread::sleep_for(200ms);  // the stream is open before the first event
      for (int i = 0; i < kJobs; ++i) {
        auto reply = page.Post("/ipc/optuna_start_optimization", {{"Cookie", cookie}},
                               R"({"config":{"symbol":"sol"}})", "application/json");
        ids.push_back(nlohmann::json::parse(reply->body).get<std::string>());
      }
      for (const auto& id : ids)
        while (strom.ankuenfte(id).size() < kPolls) std::this_thread::sleep_for(10ms);
      for (const auto& id : ids) {
        const auto antworten = fake.stand_antworten(id);
        const auto ankuenfte = strom.ankuenfte(id);
        for (std::size_t i = 0; i < kPolls && i < antworten.size(); ++i)
          latenz.push_back(std::chrono::duration<double, std::milli>(ankuenfte[i] - antworten[i]).count());
      }
      program.terminate();
    }
  }
  state.counters["p95_ms"] = perzentil(latenz, 0.95);
  state.counters["median_ms"] = perzentil(latenz, 0.5);
  state.counters["samples"] = static_cast<double>(latenz.size());
}
BENCHMARK(BM_EventLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
