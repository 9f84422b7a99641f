// Round trip of POST /ipc/get_app_version through korvex-core in browser mode
// (token check, JSON arguments, dispatcher, responder) against a bare
// cpp-httplib handler answering the same JSON on one thread, alternated in
// one benchmark: once with the bare server in this process, once in a process
// of its own, so both sides pay the process boundary. Goal: ratio ≤ 1.2.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

constexpr const char* kAnswer = "\"0.4.19\"";
constexpr const char* kBareServerArgument = "--bare-server";

// The same answer from nothing but cpp-httplib, on one thread as the bridge's loop.
class BareServer {
 public:
  BareServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(1); };
    server_.set_keep_alive_timeout(2);
    server_.set_keep_alive_max_count(100);
    server_.set_tcp_nodelay(true);
    server_.Post("/ipc/get_app_version", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kAnswer, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  void serve() { server_.listen_after_bind(); }
  void stop() { server_.stop(); }
  bool running() const { return server_.is_running(); }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
};

// Before the benchmark library starts: run as the bare server's own process
// when asked, print the port and serve until ended.
const bool kBareServerProcess = [] {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), {});
  const auto first_end = all.find('\0');
  if (first_end == std::string::npos || all.compare(first_end + 1, std::string::npos, std::string(kBareServerArgument) + '\0') != 0)
    return false;
  BareServer server;
  std::cout << server.port() << std::endl;
  server.serve();
  std::_Exit(0);
}();

// The bare server in this process, on a thread of its own.
class BareServerThread {
 public:
  BareServerThread() : thread_([this] { server_.serve(); }) {
    while (!server_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BareServerThread() {
    server_.stop();
    thread_.join();
  }
  int port() const { return server_.port(); }

 private:
  BareServer server_;
  std::thread thread_;
};

// The bare server as this program started again.
class BareServerProcess {
 public:
  BareServerProcess() {
    auto child = platform::ChildProcess::start(
        {.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), kBareServerArgument}},
        platform::ChildProcess::Pipes::output);
    if (!child) return;
    child_.emplace(std::move(*child));
    pollfd fd{child_->stdout_fd(), POLLIN, 0};
    char buf[32] = {};
    if (::poll(&fd, 1, 10'000) > 0 && ::read(child_->stdout_fd(), buf, sizeof buf - 1) > 0) port_ = std::atoi(buf);
  }
  ~BareServerProcess() {
    if (!child_) return;
    child_->signal_group(SIGTERM);
    child_->wait();
  }
  int port() const { return port_; }

 private:
  std::optional<platform::ChildProcess> child_;
  int port_ = 0;
};

// One keep-alive client; answers false when a round trip did not give the value.
class Caller {
 public:
  Caller(int port, std::string cookie) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    if (!cookie.empty()) headers_ = {{"Cookie", std::move(cookie)}};
  }
  void call(benchmark::State& state) {
    auto r = client_.Post("/ipc/get_app_version", headers_, "{}", "application/json");
    if (!r || r->status != 200 || r->body != kAnswer) state.SkipWithError("round trip failed");
  }

 private:
  httplib::Client client_;
  httplib::Headers headers_;
};

template <class Bare>
void against_bare(benchmark::State& state) {
  bench::BrowserMode korvex;
  if (!korvex.wait_for_address()) return state.SkipWithError("korvex-core did not start");
  Bare bare;
  if (!bare.port()) return state.SkipWithError("the bare server did not start");
  Caller product(korvex.port(), korvex.cookie());
  Caller baseline(bare.port(), "");
  bench::alternate(
      state, [&] { product.call(state); }, [&] { baseline.call(state); }, 200);
}

void BM_IpcRoundTripAgainstBareInThisProcess(benchmark::State& state) { against_bare<BareServerThread>(state); }
BENCHMARK(BM_IpcRoundTripAgainstBareInThisProcess)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_IpcRoundTripAgainstBareInItsOwnProcess(benchmark::State& state) { against_bare<BareServerProcess>(state); }
BENCHMARK(BM_IpcRoundTripAgainstBareInItsOwnProcess)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
