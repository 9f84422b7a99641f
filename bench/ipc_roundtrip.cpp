// Round trip of POST /ipc/get_setting through korvex-core in browser mode
// (token check, JSON arguments, dispatcher, a database read under the lock,
// responder) against a bare Boost.Beast server that answers the same request
// with the same JSON on one thread, alternated in one benchmark: once with the
// bare server in this process, once in a process of its own, so both sides
// pay the process boundary. Same client, same bytes both ways. Goal: ratio ≤ 1.2.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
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
#include <vector>

#include "platform/process.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kPath = "/ipc/get_setting";
constexpr const char* kRequest = R"({"key":"theme"})";
constexpr const char* kBareServerArgument = "--bare-server";

// The same answer from nothing but Beast: one thread, one connection at a
// time, kept alive as long as the client keeps it.
class BareServer {
 public:
  explicit BareServer(std::string answer) : answer_(std::move(answer)), acceptor_(io_, {net::ip::make_address_v4("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
  }
  void serve() {
    running_ = true;
    while (!stopping_) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      socket.set_option(tcp::no_delay(true), ec);
      answer_connection(socket);
    }
  }
  // Wakes the accepting thread with a connection of its own.
  void stop() {
    stopping_ = true;
    net::io_context io;
    tcp::socket waker(io);
    beast::error_code ec;
    waker.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
  }
  bool running() const { return running_; }
  int port() const { return port_; }

 private:
  void answer_connection(tcp::socket& socket) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      beast::error_code ec;
      http::read(socket, buffer, request, ec);
      if (ec) return;
      http::response<http::string_body> response(request.target() == kPath && request.method() == http::verb::post
                                                     ? http::status::ok
                                                     : http::status::not_found,
                                                 request.version());
      response.set(http::field::content_type, "application/json");
      response.keep_alive(request.keep_alive());
      response.body() = answer_;
      response.prepare_payload();
      http::write(socket, response, ec);
      if (ec || !response.keep_alive()) return;
    }
  }

  std::string answer_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> running_ = false, stopping_ = false;
  int port_ = 0;
};

// Before the benchmark library starts: run as the bare server's own process
// when asked (the answer follows the flag), print the port and serve until ended.
const bool kBareServerProcess = [] {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), {});
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  if (args.size() != 3 || args[1] != kBareServerArgument) return false;
  BareServer server(args[2]);
  std::cout << server.port() << std::endl;
  server.serve();
  std::_Exit(0);
}();

// The bare server in this process, on a thread of its own.
class BareServerThread {
 public:
  explicit BareServerThread(std::string answer) : server_(std::move(answer)), thread_([this] { server_.serve(); }) {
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
  explicit BareServerProcess(const std::string& answer) {
    auto child = platform::ChildProcess::start(
        {.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), kBareServerArgument, answer}},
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

// One keep-alive client; a round trip that does not give the value fails the benchmark.
class Caller {
 public:
  Caller(int port, std::string cookie, std::string answer) : client_("127.0.0.1", port), answer_(std::move(answer)) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    if (!cookie.empty()) headers_ = {{"Cookie", std::move(cookie)}};
  }
  void call(benchmark::State& state) {
    auto r = client_.Post(kPath, headers_, kRequest, "application/json");
    if (!r || r->status != 200 || r->body != answer_) state.SkipWithError("round trip failed");
  }

 private:
  httplib::Client client_;
  std::string answer_;
  httplib::Headers headers_;
};

template <class Bare>
void against_bare(benchmark::State& state) {
  bench::BrowserMode korvex;
  if (!korvex.wait_for_address()) return state.SkipWithError("korvex-core did not start");
  // A stored value, read from the database on every call.
  const std::string answer = "\"dark\"";
  httplib::Client setup("127.0.0.1", korvex.port());
  const auto stored = setup.Post("/ipc/set_setting", {{"Cookie", korvex.cookie()}}, R"({"key":"theme","value":"dark"})",
                                 "application/json");
  if (!stored || stored->status != 200) return state.SkipWithError("set_setting failed");
  Bare bare(answer);
  if (!bare.port()) return state.SkipWithError("the bare server did not start");
  Caller product(korvex.port(), korvex.cookie(), answer);
  Caller baseline(bare.port(), "", answer);
  bench::alternate(
      state, [&] { product.call(state); }, [&] { baseline.call(state); }, 200);
}

void BM_IpcRoundTripAgainstBareInThisProcess(benchmark::State& state) { against_bare<BareServerThread>(state); }
BENCHMARK(BM_IpcRoundTripAgainstBareInThisProcess)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_IpcRoundTripAgainstBareInItsOwnProcess(benchmark::State& state) { against_bare<BareServerProcess>(state); }
BENCHMARK(BM_IpcRoundTripAgainstBareInItsOwnProcess)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
