// A bot install through the runner into the throw-away server root, prepared
// by the preparation script: the time from the bot listening on its port to
// the script's end (FERTIG is its last line), against the whole install, same
// run (goal: FERTIG within 1.5 s of the bot listening). Counters "lauschen_bis_fertig_s" and
// "installation_s". Started outside the server root, the program runs itself
// again through its entry.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "support/fakeroot_server.hpp"
#include "support/server_root.hpp"

namespace {

using namespace korvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Before the benchmark library starts: outside the server root, go in.
const bool inside = bench::im_server_root();

// True when something accepts a TCP connection on this port of the loopback address. The
// descriptor is closed straight after the attempt, so repeated probing leaves no connection open;
// the bot sees at most a peer that connects and goes away without sending a byte.
bool lauscht(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The lambda runs on the first call only, so all rounds share one prepared server. If the
// preparation does not end as finished, the throw leaves the static uninitialised, and a later
// call would start the preparation again.
test::FakerootServer& server() {
  static std::unique_ptr<test::FakerootServer> s = [] {
    auto made = std::make_unique<test::FakerootServer>();
    test::fakeroot_hyperliquid_starten();
    const auto out = made->run(server_skripte::vorbereitungsskript_bauen().value(), server_skripte::kLimitVorbereitung);
    if (!skript_marker::fertig(out.stdout, out.exit_code)) throw std::runtime_error("Vorbereitung: " + out.stdout);
    return made;
  }();
  return *s;
}

// The same settings go into both the bot's template and the install script, so slug and port agree
// in the two. The key is "0x" plus 32 times "4f", 66 characters in all. A builder that returns an
// error makes `.value()` throw.
std::string installationsskript(const std::string& slug, std::uint16_t port) {
  bot_einrichtung::BotVorgaben s;
  s.slug = slug;
  s.symbol = "BTC";
  s.signal_symbol = "BTCUSDT";
  s.timeframe = "60";
  s.sprache = "de";
  s.leverage = 3;
  s.reserve_pct = 10;
  s.port = port;
  s.dry_run = true;
  bot_einrichtung::BotZugaenge zugang;
  zugang.control_secret = "steuer-passwort-12";
  zugang.private_key = "0x";
  for (int i = 0; i < 32; ++i) zugang.private_key += "4f";
  return server_skripte::installationsskript_bauen(s, bot_einrichtung::bot_vorlage_bauen(s, zugang).value()).value();
}

void BM_BotInstallationListeningToFertig(benchmark::State& state) {
  auto& s = server();
  double nach_lauschen = 0, gesamt = 0;
  int runde = 0;
  for (auto _ : state) {
    const std::string slug = "bench" + std::to_string(runde);
    // The increment comes after the slug was built, so the first round is bench0 on 8100 and the
    // fifth bench4 on 8104. A new port each round keeps the watcher from taking an earlier bot's
    // listener for this one.
    const std::uint16_t port = static_cast<std::uint16_t>(8100 + runde++);
    const std::string skript = installationsskript(slug, port);
    // Lets the watcher stop when the port never opens; without it a failed install would leave
    // `join` waiting forever.
    std::atomic<bool> fertig{false};
    // Written by the watcher alone and read here only after `join`, which is why it needs no lock
    // of its own.
    std::optional<Clock::time_point> gelauscht;
    std::thread wache([&] {
      while (!fertig) {
        if (lauscht(port)) {
          gelauscht = Clock::now();
          return;
        }
        // The pause sets the resolution: listening may be noticed about 5 ms late, which makes the
        // measured remainder that much shorter.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto start = Clock::now();
    const auto out = s.run(skript, server_skripte::kLimitInstallUpdate);
    const auto ende = Clock::now();
    fertig = true;
    wache.join();
    // An install that finished without the port being seen open also counts as failed, since
    // `*gelauscht` is read below.
    if (!skript_marker::fertig(out.stdout, out.exit_code) || !gelauscht) {
      state.SkipWithError("Installation ohne FERTIG");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(ende - start).count());
    nach_lauschen += std::chrono::duration<double>(ende - *gelauscht).count();
    gesamt += std::chrono::duration<double>(ende - start).count();
    state.PauseTiming();
    // Runs after `ende` was taken, so the removal is in neither sum nor in the reported time.
    s.run(server_skripte::entfernungsskript_bauen(slug).value(), server_skripte::kLimitZugangEntfernenPanel);
    state.ResumeTiming();
  }
  if (runde > 0) {
    state.counters["lauschen_bis_fertig_s"] = nach_lauschen / runde;
    state.counters["installation_s"] = gesamt / runde;
  }
}
BENCHMARK(BM_BotInstallationListeningToFertig)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
