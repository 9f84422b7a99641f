// Idle memory and threads of the running program, both front ends side by
// side in one run, 30 s after start: the desktop window (on a private X
// server) and browser mode with its page loaded in headless Chromium. The
// native process is counted on its own (VmRSS, its anonymous part, threads);
// the web view's helper processes (WebKitWebProcess, WebKitNetworkProcess)
// separately, each by name; the browser showing browser mode's page is the
// user's and not counted. Goal for browser mode: ≤ 25 MB.
//
// KORVEX_BENCH_VORHER=<another korvex-core> measures that binary's browser
// mode beside, e.g. a build of the main branch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/korvex_process.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_display.hpp"

namespace {

using namespace korvex;
using namespace std::chrono_literals;

constexpr const char* kReady = "Korvex·Core gestartet — Datenbank bereit";

// Browser mode with its page open in headless Chromium.
struct BrowserModeWithPage {
  explicit BrowserModeWithPage(const std::string& exe) : korvex(exe) {
    if (!korvex.wait_for_address()) return;
    auto started = platform::ChildProcess::start(
        {.argv = {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run", "--user-data-dir=" + (profile / "p").string(),
                  korvex.address()}},
        platform::ChildProcess::Pipes::none);
    if (started) browser.emplace(std::move(*started));
  }
  bool ready() const { return browser.has_value(); }
  test::TempDir profile;
  bench::BrowserMode korvex;
  std::optional<platform::ChildProcess> browser;
};

void count(benchmark::State& state, const std::string& prefix, pid_t pid) {
  state.counters[prefix + "_MiB"] = bench::resident_mib(pid);
  state.counters[prefix + "_anon_MiB"] = bench::proc_status_number(pid, "RssAnon") / 1024.0;
  state.counters[prefix + "_threads"] = bench::proc_status_number(pid, "Threads");
}

void BM_IdleMemoryBothModes(benchmark::State& state) {
  test::XvfbDisplay display;
  for (auto _ : state) {
    test::TempDir data;
    test::KorvexProcess window({.data_dir = data.path(),
                                .env = {{"NO_AT_BRIDGE", "1"}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", display.name()}},
                                .browser = false});
    BrowserModeWithPage browser(KORVEX_CORE_EXE);
    std::optional<BrowserModeWithPage> before;
    if (const char* vorher = std::getenv("KORVEX_BENCH_VORHER"); vorher && *vorher) before.emplace(vorher);
    if (!window.wait_for_stderr(kReady) || !browser.ready() || (before && !before->ready()))
      return state.SkipWithError("Korvex·Core startete nicht");
    std::this_thread::sleep_for(30s);  // idle: the page has loaded and the first background passes are done

    count(state, "fenster", window.pid());
    for (const auto& [pid, name] : bench::descendants(window.pid())) {
      const std::string key = "fenster_kind_" + name + "_MiB";
      state.counters[key] = state.counters[key].value + bench::resident_mib(pid);
    }
    count(state, "browser", browser.korvex.pid());
    if (before) count(state, "browser_vorher", before->korvex.pid());
    window.terminate();
  }
}
BENCHMARK(BM_IdleMemoryBothModes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
