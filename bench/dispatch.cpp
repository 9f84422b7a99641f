// The dispatcher's cost on the delivering thread: synchronous commands
// through `invoke_handler` against calling their operations directly and
// answering the same way, alternated in one benchmark each: a fixed answer
// (`get_app_version`), one argument to read (`bildschirm_schuetzen`), a read
// of the database (`get_setting`); and the rejection of an unknown name
// against a plain hash-map miss.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/version.hpp"
#include "config/settings.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

Responder counting_responder(std::size_t& answered) {
  return Responder([&answered](bool, std::string text) { answered += text.size(); });
}

// One command through the dispatcher, alternated with `direct`, which answers
// the same invocation itself.
template <class Direct>
void against_direct(benchmark::State& state, const char* name, const nlohmann::json& payload, Direct direct) {
  test::TestApp t;
  if (!config::set_setting(*t.app.state(), "theme", "dark")) return state.SkipWithError("setting not stored");
  std::size_t answered = 0;
  bench::alternate(
      state,
      [&] {
        Invocation invocation{name, payload, counting_responder(answered)};
        if (!invoke_handler(t.app, invocation)) state.SkipWithError("not dispatched");
      },
      [&] {
        Invocation invocation{name, payload, counting_responder(answered)};
        direct(*t.app.state(), invocation);
      },
      1000);
  benchmark::DoNotOptimize(answered);
}

void BM_GetAppVersion(benchmark::State& state) {
  against_direct(state, "get_app_version", nlohmann::json::object(),
                 [](AppState&, Invocation& invocation) { invocation.responder.resolve(std::string(kAppVersion)); });
}
BENCHMARK(BM_GetAppVersion)->UseManualTime();

void BM_BildschirmSchuetzen(benchmark::State& state) {
  against_direct(state, "bildschirm_schuetzen", {{"an", true}}, [](AppState&, Invocation& invocation) {
    benchmark::DoNotOptimize(invocation.payload.at("an").get<bool>());
    invocation.responder.resolve(nullptr);
  });
}
BENCHMARK(BM_BildschirmSchuetzen)->UseManualTime();

void BM_GetSetting(benchmark::State& state) {
  against_direct(state, "get_setting", {{"key", "theme"}}, [](AppState& app_state, Invocation& invocation) {
    auto db = app_state.db.lock();
    auto value = config::read_setting(**db, invocation.payload.at("key").get<std::string>());
    invocation.responder.resolve(value && *value ? **value : std::string());
  });
}
BENCHMARK(BM_GetSetting)->UseManualTime();

void BM_UnknownNameAgainstHashMapMiss(benchmark::State& state) {
  test::TestApp t;
  std::size_t answered = 0;
  Invocation invocation{"get_app_version ", nlohmann::json::object(), counting_responder(answered)};
  std::unordered_map<std::string_view, std::size_t> names;
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) names.emplace(kCommandTable[i].name, i);
  const std::string name = "get_app_version ";
  bench::alternate(
      state, [&] { benchmark::DoNotOptimize(invoke_handler(t.app, invocation)); },
      [&] { benchmark::DoNotOptimize(names.find(name) != names.end()); }, 1000);
}
BENCHMARK(BM_UnknownNameAgainstHashMapMiss)->UseManualTime();

}  // namespace
}  // namespace korvex
