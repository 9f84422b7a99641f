// Idle resident memory of the running program: the desktop window (on a
// private X server) against browser mode. The native process is counted on
// its own; the web view's helper processes (WebKitWebProcess,
// WebKitNetworkProcess) are counted separately, each by name.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_display.hpp"

namespace {

using korvex::test::KorvexProcess;

constexpr const char* kReady = "Korvex·Core gestartet — Datenbank bereit";

// VmRSS of a process in KiB, 0 when gone.
double rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  return 0;
}

// Every descendant of `root` with its command name.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;  // pid → (parent, name)
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    all[pid] = {parent, text.substr(open + 1, close - open - 1)};
  }
  if (proc) ::closedir(proc);
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (const auto& [pid, info] : all)
      if (info.first == parent) {
        found.emplace_back(pid, info.second);
        todo.push_back(pid);
      }
  }
  return found;
}

void measure(benchmark::State& state, bool window) {
  std::optional<korvex::test::XvfbDisplay> display;
  if (window) display.emplace();
  for (auto _ : state) {
    korvex::test::TempDir data;
    std::vector<std::pair<std::string, std::string>> env = {{"NO_AT_BRIDGE", "1"}, {"WAYLAND_DISPLAY", ""},
                                                             {"DISPLAY", window ? display->name() : ""}};
    KorvexProcess p({.data_dir = data.path(), .env = env, .browser = !window});
    if (!p.wait_for_stderr(kReady)) {
      state.SkipWithError("Korvex·Core startete nicht");
      return;
    }
    // Idle: the page has loaded and the first background passes are done.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    state.counters["nativ_MiB"] = rss_kib(p.pid()) / 1024.0;
    for (const auto& [pid, name] : descendants(p.pid())) {
      const std::string key = "kind_" + name + "_MiB";
      state.counters[key] = state.counters[key].value + rss_kib(pid) / 1024.0;
    }
    p.terminate();
  }
}

void BM_IdleMemoryWindow(benchmark::State& state) { measure(state, true); }
void BM_IdleMemoryBrowserMode(benchmark::State& state) { measure(state, false); }

BENCHMARK(BM_IdleMemoryWindow)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleMemoryBrowserMode)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
