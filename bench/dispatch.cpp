// The dispatcher's cost on the delivering thread: a synchronous command
// through `invoke_handler` against calling its operation directly, and the
// rejection of an unknown name against a plain hash-map miss.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unordered_map>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/version.hpp"

namespace korvex {
namespace {

struct BenchApp {
  Runtime runtime{1};
  App app{[] {
            Options o;
            o.data_dir = std::filesystem::temp_directory_path() / "korvex-bench-dispatch";
            return o;
          }(),
          runtime};
};

Responder counting_responder(std::size_t& answered) {
  return Responder([&answered](bool, std::string text) { answered += text.size(); });
}

void BM_GetAppVersionDispatched(benchmark::State& state) {
  BenchApp b;
  std::size_t answered = 0;
  for (auto _ : state) {
    Invocation invocation{"get_app_version", nlohmann::json::object(), counting_responder(answered)};
    benchmark::DoNotOptimize(invoke_handler(b.app, invocation));
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_GetAppVersionDispatched);

void BM_GetAppVersionDirect(benchmark::State& state) {
  std::size_t answered = 0;
  for (auto _ : state) {
    Invocation invocation{"get_app_version", nlohmann::json::object(), counting_responder(answered)};
    invocation.responder.resolve(std::string(kAppVersion));
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_GetAppVersionDirect);

// With one argument to read.
void BM_BildschirmSchuetzenDispatched(benchmark::State& state) {
  BenchApp b;
  std::size_t answered = 0;
  const nlohmann::json payload{{"an", true}};
  for (auto _ : state) {
    Invocation invocation{"bildschirm_schuetzen", payload, counting_responder(answered)};
    benchmark::DoNotOptimize(invoke_handler(b.app, invocation));
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_BildschirmSchuetzenDispatched);

void BM_BildschirmSchuetzenDirect(benchmark::State& state) {
  std::size_t answered = 0;
  const nlohmann::json payload{{"an", true}};
  for (auto _ : state) {
    Invocation invocation{"bildschirm_schuetzen", payload, counting_responder(answered)};
    benchmark::DoNotOptimize(invocation.payload.at("an").get<bool>());
    invocation.responder.resolve(nullptr);
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_BildschirmSchuetzenDirect);

void BM_UnknownNameDispatched(benchmark::State& state) {
  BenchApp b;
  std::size_t answered = 0;
  Invocation invocation{"get_app_version ", nlohmann::json::object(), counting_responder(answered)};
  for (auto _ : state) benchmark::DoNotOptimize(invoke_handler(b.app, invocation));
}
BENCHMARK(BM_UnknownNameDispatched);

void BM_UnknownNameHashMapMiss(benchmark::State& state) {
  std::unordered_map<std::string_view, std::size_t> names;
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) names.emplace(kCommandTable[i].name, i);
  const std::string name = "get_app_version ";
  for (auto _ : state) benchmark::DoNotOptimize(names.find(name) != names.end());
}
BENCHMARK(BM_UnknownNameHashMapMiss);

}  // namespace
}  // namespace korvex
