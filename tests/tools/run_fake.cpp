// Runs one named fake service for page tests: prints its port on a line of
// its own, then serves until SIGTERM, SIGINT or the end of standard input.
//   korvex-fake-service <name> [--status N] [--token T]…
// <name>: hyperliquid, hyperliquid_test, hyperliquid_app, updates, telegram,
// scan, signal (a host of the signal service), anthropic (knows no key) or
// one of the nine exchange ids.
// --status N answers every request with status N and an empty body.
// --token T (telegram): a bot token whose sendMessage the fake accepts.
// GET /_log answers every request received so far as JSON (method, path,
// body), so a test can see what reached the fake. PUT /_trades (scan) sets
// the body the scan fake answers to /scan/v1/trades from then on.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/anthropic_fake.hpp"
#include "fakes/exchange_fake.hpp"
#include "fakes/hyperliquid_app_fake.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "fakes/scan_fake.hpp"
#include "fakes/signal_fake.hpp"
#include "fakes/telegram_fake.hpp"
#include "fakes/update_server_fake.hpp"

namespace {

std::unique_ptr<korvex::test::FakeService> make(const std::string& name, const std::vector<std::string>& tokens) {
  using namespace korvex::test;
  if (name == "hyperliquid" || name == "hyperliquid_test") return std::make_unique<FakeHyperliquid>(name);
  if (name == "hyperliquid_app") return std::make_unique<FakeHyperliquidApp>();
  if (name == "updates") return std::make_unique<FakeUpdateServer>();
  if (name == "telegram") {
    auto telegram = std::make_unique<FakeTelegram>();
    for (const auto& token : tokens) telegram->accept_token(token);
    return telegram;
  }
  if (name == "scan") return std::make_unique<FakeScanService>();
  if (name == "signal") return std::make_unique<FakeSignalService>();
  if (name == "anthropic") return std::make_unique<FakeAnthropic>();
  for (const auto& id : FakeExchange::ids())
    if (id == name) return std::make_unique<FakeExchange>(name);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const auto usage = [] {
    std::cerr << "usage: korvex-fake-service <name> [--status N] [--token T]...\n";
    return 2;
  };
  if (argc < 2 || argc % 2 != 0) return usage();
  std::optional<int> status;
  std::vector<std::string> tokens;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option(argv[i]);
    const std::string_view text(argv[i + 1]);
    if (option == "--token") {
      tokens.emplace_back(text);
      continue;
    }
    if (option != "--status") return usage();
    int n = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc() || n < 100 || n > 599) {
      std::cerr << "korvex-fake-service: status " << text << " is no HTTP status\n";
      return 2;
    }
    status = n;
  }
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (!tokens.empty() && std::string_view(argv[1]) != "telegram") {
    std::cerr << "korvex-fake-service: --token is for the telegram fake\n";
    return 2;
  }
  auto fake = make(argv[1], tokens);
  if (!fake) {
    std::cerr << "korvex-fake-service: no fake named " << argv[1] << '\n';
    return 2;
  }
  fake->serve("GET", "/_log", [service = fake.get()](const korvex::test::LoggedRequest&) {
    auto log = nlohmann::ordered_json::array();
    for (const auto& request : service->requests())
      if (request.path != "/_log") log.push_back({{"method", request.method}, {"path", request.path}, {"body", request.body}});
    return korvex::test::FakeReply::json(log.dump());
  });
  if (status) {
    // Every path the fakes serve (of the coin images, the built-in coins).
    for (const auto& path : {"/info", "/fapi/v1/ping", "/openApi/swap/v2/server/time", "/api/v2/public/time",
                             "/v5/market/time", "/exchange/v1/public/get-tickers", "/api/v4/spot/time",
                             "/api/v1/timestamp", "/api/v1/contract/ping", "/api/v5/public/time",
                             korvex::test::FakeUpdateServer::kMaerktePath, "/coins/BTC.svg", "/coins/ETH.svg",
                             "/coins/HYPE.svg", "/v1/signal", "/v1/models"})
      fake->script(path, korvex::test::FakeReply::text(*status, ""));
  }
  std::cout << fake->port() << std::endl;

  // Standard input ending (the test runner gone) also stops it.
  std::thread([] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
