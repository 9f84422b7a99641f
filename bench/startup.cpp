// Start to the printed address in browser mode, started without a shell,
// against `--version` (which answers before the core's libraries load); the
// same start through korvex-core against korvex-core-app started directly,
// what the hand-over costs; and `--version` against /bin/true, the cost of
// loading the program at all (goal ≤ 3×). Each pair alternated in one
// benchmark; the counters carry the mean, smallest and median ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.hpp"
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

void BM_StartThroughLauncherAgainstDirect(benchmark::State& state) {
  // Each side on a data folder of its own whose database exists.
  test::TempDir through_data, direct_data;
  const std::string app = (std::filesystem::path(KORVEX_CORE_EXE).parent_path() / kAppProgramFile).string();
  for (const auto& [exe, dir] : {std::pair{std::string(KORVEX_CORE_EXE), through_data.path()}, std::pair{app, direct_data.path()}})
    if (!bench::BrowserMode(exe, dir).wait_for_address()) return state.SkipWithError("no address");
  std::optional<bench::BrowserMode> through, direct;  // ended outside the clock
  bench::alternate(
      state,
      [&] {
        if (!through.emplace(KORVEX_CORE_EXE, through_data.path()).wait_for_address()) state.SkipWithError("no address");
      },
      [&] {
        if (!direct.emplace(app, direct_data.path()).wait_for_address()) state.SkipWithError("no address");
      },
      1,
      [&] {
        through.reset();
        direct.reset();
      });
}
BENCHMARK(BM_StartThroughLauncherAgainstDirect)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_VersionAgainstTrue(benchmark::State& state) {
  bench::alternate(
      state, [&] { run_or_skip(state, {KORVEX_CORE_EXE, "--version"}); }, [&] { run_or_skip(state, {"/bin/true"}); });
}
BENCHMARK(BM_VersionAgainstTrue)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
