#pragma once
// What the benchmarks share: the product and its baseline measured in turn
// within each iteration, a database file with a filled activity log, a raw
// libcurl request, the memory and threads of a running process, and the
// program started in browser mode up to its printed address.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "db/connection.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace korvex::bench {

using Clock = std::chrono::steady_clock;

// Seconds `work` took.
template <class F>
double seconds(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Nothing {
  void operator()() const {}
};

// The smallest and the middle of the ratios of alternated pairs, as counters
// `<name>_min` and `<name>_median`.
void pair_ratios(benchmark::State& state, std::vector<double> ratios, const std::string& name = "ratio");

// CPU seconds the whole process has used so far (every thread).
double process_cpu_seconds();

// Product and baseline, `calls` times each, in turn within every iteration,
// so load on the machine hits both alike; `tidy` runs after each iteration,
// outside the clock. The iteration time is the product's (register the
// benchmark with UseManualTime); the counters are the mean time of one call
// on each side in microseconds, their ratio, product over baseline, the
// smallest and middle ratio of one iteration's pair, and the same for the
// process's CPU time (every thread, in-process fakes included). A side
// reports a failure with state.SkipWithError.
template <class Product, class Baseline, class Tidy = Nothing>
void alternate(benchmark::State& state, Product&& product, Baseline&& baseline, int calls = 1, Tidy tidy = {}) {
  double product_total = 0, baseline_total = 0, product_cpu = 0, baseline_cpu = 0;
  std::vector<double> ratios, cpu_ratios;
  for (auto _ : state) {
    const double cpu_0 = process_cpu_seconds();
    const double took = seconds([&] {
      for (int i = 0; i < calls && !state.error_occurred(); ++i) product();
    });
    const double cpu_1 = process_cpu_seconds();
    const double base = seconds([&] {
      for (int i = 0; i < calls && !state.error_occurred(); ++i) baseline();
    });
    const double cpu_2 = process_cpu_seconds();
    baseline_total += base;
    tidy();
    if (state.error_occurred()) return;
    product_total += took;
    product_cpu += cpu_1 - cpu_0;
    baseline_cpu += cpu_2 - cpu_1;
    if (base > 0) ratios.push_back(took / base);
    if (cpu_2 > cpu_1) cpu_ratios.push_back((cpu_1 - cpu_0) / (cpu_2 - cpu_1));
    state.SetIterationTime(took);
  }
  const double n = static_cast<double>(state.iterations()) * calls;
  state.counters["product_us"] = product_total / n * 1e6;
  state.counters["baseline_us"] = baseline_total / n * 1e6;
  state.counters["ratio"] = baseline_total > 0 ? product_total / baseline_total : 0;
  state.counters["product_cpu_us"] = product_cpu / n * 1e6;
  state.counters["baseline_cpu_us"] = baseline_cpu / n * 1e6;
  pair_ratios(state, std::move(ratios));
  pair_ratios(state, std::move(cpu_ratios), "cpu_ratio");
}

// A database file in a fresh folder, opened through the product (schema
// included), its activity log filled with `rows` entries of up to `names`
// distinct bot names.
struct DatabaseStage {
  explicit DatabaseStage(std::int64_t rows = 0, std::int64_t names = 0);
  test::TempDir dir;
  std::filesystem::path file = dir / "k.db";
  std::unique_ptr<AppState> state;
};
void fill_activity_log(db::Connection& connection, std::int64_t rows, std::int64_t names = 0);

// One raw libcurl request on a fresh handle: POST when `body` is given, with
// the headers as they stand and whatever `configure` sets besides. The HTTP
// status, 0 when none came.
long raw_request(const std::string& url, const std::optional<std::string>& body = std::nullopt,
                 const std::vector<std::string>& headers = {}, std::string* reply = nullptr,
                 const std::function<void(CURL*)>& configure = {});

// From /proc/<pid>/status: a "Name:  value kB" field as a number, 0 when gone.
double proc_status_number(pid_t pid, const std::string& field);
inline double resident_mib(pid_t pid) { return proc_status_number(pid, "VmRSS") / 1024.0; }
// Every descendant of `root` with its command name.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root);

// korvex-core (or `exe`) in browser mode on `data_dir` (empty: a throw-away
// folder), started without a shell; ready once the address is read.
class BrowserMode {
 public:
  explicit BrowserMode(const std::string& exe = KORVEX_CORE_EXE, std::filesystem::path data_dir = {},
                       std::vector<std::pair<std::string, std::string>> env = {{"SPDLOG_LEVEL", "warn"}});
  ~BrowserMode();
  BrowserMode(const BrowserMode&) = delete;
  BrowserMode& operator=(const BrowserMode&) = delete;
  // Reads stdout up to the address line; false when none came in time.
  bool wait_for_address(std::chrono::milliseconds within = std::chrono::seconds(20));
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  std::string cookie() const { return "korvex_sitzung=" + token_; }
  pid_t pid() const { return child_ ? child_->pid() : 0; }
  bool started() const { return child_.has_value(); }

 private:
  test::TempDir dir_;
  std::optional<platform::ChildProcess> child_;
  std::string address_, token_;
  int port_ = 0;
};

}  // namespace korvex::bench
