// Start to the printed address in browser mode, started without a shell,
// against `--version` of the same binary (which loads the same libraries and
// stops there); and `--version` against /bin/true, the cost of loading the
// program at all. Each pair alternated in one benchmark.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

void run_or_skip(benchmark::State& state, const std::vector<std::string>& argv) {
  auto r = platform::run_process({.argv = argv});
  if (!r || r->exit_code != 0) state.SkipWithError((argv.front() + " failed").c_str());
}

// On a data folder whose database exists, as at every start but the first
// (making a fresh database is measured in schema_startup).
void BM_StartToAddressAgainstVersion(benchmark::State& state) {
  test::TempDir data;
  if (!bench::BrowserMode(KORVEX_CORE_EXE, data.path()).wait_for_address()) return state.SkipWithError("no address");
  std::optional<bench::BrowserMode> started;  // ended outside the clock
  bench::alternate(
      state,
      [&] {
        // The address is printed once the database is ready and the server listens.
        if (!started.emplace(KORVEX_CORE_EXE, data.path()).wait_for_address()) state.SkipWithError("no address");
      },
      [&] { run_or_skip(state, {KORVEX_CORE_EXE, "--version"}); }, 1, [&] { started.reset(); });
}
BENCHMARK(BM_StartToAddressAgainstVersion)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_VersionAgainstTrue(benchmark::State& state) {
  bench::alternate(
      state, [&] { run_or_skip(state, {KORVEX_CORE_EXE, "--version"}); }, [&] { run_or_skip(state, {"/bin/true"}); });
}
BENCHMARK(BM_VersionAgainstTrue)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
