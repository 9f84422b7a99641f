// Round trip of POST /ipc/get_app_version through korvex-core in browser mode
// (token check, JSON arguments, dispatcher, responder) against a bare
// cpp-httplib handler answering the same JSON on the same machine, same run.
// Goal: ratio ≤ 1.2. Also the resident memory of browser mode when idle; set
// KORVEX_BENCH_VORHER to another korvex-core binary to measure it beside.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace {

constexpr const char* kAnswer = "\"0.4.19\"";

// korvex-core in browser mode on a throw-away data folder, for the whole run.
class KorvexServer {
 public:
  explicit KorvexServer(std::string exe = KORVEX_CORE_EXE) {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("korvex-bench-ipc-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir_);
    auto child = korvex::platform::ChildProcess::start(
        {.argv = {exe, "--browser", "--no-open", "--data-dir", dir_.string()},
         .extra_env = {{"SPDLOG_LEVEL", "warn"}}},
        korvex::platform::ChildProcess::Pipes::output);
    if (!child) return;
    child_.emplace(std::move(*child));
    std::string out;
    char buf[512];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd fd{child_->stdout_fd(), POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    const std::string prefix = "http://127.0.0.1:";
    if (!out.starts_with(prefix) || out.find("token=") == std::string::npos) return;
    port_ = std::stoi(out.substr(prefix.size()));
    cookie_ = "korvex_sitzung=" + out.substr(out.find("token=") + 6, 64);
  }
  ~KorvexServer() {
    if (child_) {
      child_->signal_group(SIGTERM);
      child_->wait();
    }
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }
  const std::string& cookie() const { return cookie_; }
  // Resident memory in KiB, -1 when unknown.
  long resident_kib() const {
    if (!child_) return -1;
    std::ifstream status("/proc/" + std::to_string(child_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
  }

 private:
  std::filesystem::path dir_;
  std::optional<korvex::platform::ChildProcess> child_;
  int port_ = 0;
  std::string cookie_;
};

// The same answer from nothing but cpp-httplib, configured like the shell.
class BareServer {
 public:
  BareServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_keep_alive_timeout(2);
    server_.set_keep_alive_max_count(100);
    server_.set_tcp_nodelay(true);
    server_.Post("/ipc/get_app_version", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kAnswer, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

KorvexServer& korvex_server() {
  static KorvexServer server;
  return server;
}

BareServer& bare_server() {
  static BareServer server;
  return server;
}

// One keep-alive client; answers false when a round trip did not give the value.
class Caller {
 public:
  Caller(int port, std::string cookie) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    if (!cookie.empty()) headers_ = {{"Cookie", std::move(cookie)}};
  }
  bool call() {
    auto r = client_.Post("/ipc/get_app_version", headers_, "{}", "application/json");
    return r && r->status == 200 && r->body == kAnswer;
  }

 private:
  httplib::Client client_;
  httplib::Headers headers_;
};

void run(benchmark::State& state, Caller& caller) {
  for (auto _ : state)
    if (!caller.call()) {
      state.SkipWithError("round trip failed");
      break;
    }
}

void BM_IpcRoundTrip_Korvex(benchmark::State& state) {
  auto& server = korvex_server();
  if (!server.port()) return state.SkipWithError("korvex-core did not start");
  Caller caller(server.port(), server.cookie());
  run(state, caller);
}
BENCHMARK(BM_IpcRoundTrip_Korvex)->Unit(benchmark::kMicrosecond);

void BM_IpcRoundTrip_BareHttplib(benchmark::State& state) {
  Caller caller(bare_server().port(), "");
  run(state, caller);
}
BENCHMARK(BM_IpcRoundTrip_BareHttplib)->Unit(benchmark::kMicrosecond);

// Both in turn within each iteration, so load on the machine hits them alike.
void BM_IpcRoundTripRatio(benchmark::State& state) {
  auto& server = korvex_server();
  if (!server.port()) return state.SkipWithError("korvex-core did not start");
  Caller korvex(server.port(), server.cookie());
  Caller bare(bare_server().port(), "");
  constexpr int kCalls = 200;
  double korvex_total = 0, bare_total = 0;
  for (auto _ : state) {
    for (auto* side : {&korvex, &bare}) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kCalls; ++i)
        if (!side->call()) return state.SkipWithError("round trip failed");
      const double took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      (side == &korvex ? korvex_total : bare_total) += took;
    }
  }
  const double rounds = static_cast<double>(state.iterations()) * kCalls;
  state.counters["korvex_us"] = korvex_total / rounds;
  state.counters["bare_us"] = bare_total / rounds;
  state.counters["ratio"] = bare_total > 0 ? korvex_total / bare_total : 0;
}
BENCHMARK(BM_IpcRoundTripRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

// Resident memory of browser mode after start-up and a few calls, idle.
void BM_BrowserModeIdleMemory(benchmark::State& state) {
  auto measure = [](KorvexServer& server) -> double {
    Caller caller(server.port(), server.cookie());
    for (int i = 0; i < 100; ++i)
      if (!caller.call()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return static_cast<double>(server.resident_kib());
  };
  auto& server = korvex_server();
  if (!server.port()) return state.SkipWithError("korvex-core did not start");
  double now = 0, before = 0;
  for (auto _ : state) now = measure(server);
  state.counters["rss_kib"] = now;
  if (const char* vorher = std::getenv("KORVEX_BENCH_VORHER"); vorher && *vorher) {
    KorvexServer old(vorher);
    if (old.port()) before = measure(old);
    state.counters["rss_kib_vorher"] = before;
  }
}
BENCHMARK(BM_BrowserModeIdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
