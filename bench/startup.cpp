// Process start to the start line, against the same binary's --version.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/process.hpp"

namespace {

void BM_VersionOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto r = korvex::platform::run_process({.argv = {KORVEX_CORE_EXE, "--version"}});
    if (!r || r->exit_code != 0) state.SkipWithError("--version failed");
  }
}
BENCHMARK(BM_VersionOnly)->Unit(benchmark::kMillisecond);

void BM_StartToReadyLine(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "korvex-bench-start";
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    // SIGTERM right after the address appears: the address is printed after the start line.
    auto r = korvex::platform::run_process(
        {.argv = {"bash", "-c",
                  std::string(KORVEX_CORE_EXE) + " --browser --no-open --data-dir \"$0\" | { read -r _; pkill -TERM -P $$ korvex-core; }",
                  dir.string()}});
    if (!r) state.SkipWithError("start failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartToReadyLine)->Unit(benchmark::kMillisecond);

}  // namespace
