// Redeeming a pairing code in the throw-away server root, its parts timed in
// the same run: the derivation, the fetch over HTTPS from nginx, opening and
// storing, the wait before the closing reconciliation (the package's removal
// over SSH runs beside it) and the closing reconciliation. Each share of the whole is a counter ("anteil_…"); the goal
// is everything but the derivation and the closing run ("anteil_rest") under
// 10 %. Computer A publishes a fresh package before each iteration, outside
// the measurement; B is a second application on a data folder of its own.
// Started outside the server root, the program runs itself again through its
// entry.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "modules/abgleich/lauf.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/kopplung/einloesen.hpp"
#include "modules/kopplung/veroeffentlichen.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/fakeroot_server.hpp"
#include "support/kopplung_server.hpp"
#include "support/server_root.hpp"
#include "support/test_app.hpp"

namespace {

using namespace korvex;
using Clock = std::chrono::steady_clock;

// Before the benchmark library starts: outside the server root, go in.
const bool inside = bench::im_server_root();

struct Stage {
  Stage() { test::kopplung_server_einrichten(); }
  test::FakerootServer a;
  test::TestApp b;
};

Stage& stage() {
  static Stage s;
  return s;
}

double sekunden(Clock::time_point von, Clock::time_point bis) {
  return std::chrono::duration<double>(bis - von).count();
}

void BM_KopplungEinloesenInTeilen(benchmark::State& state) {
  auto& s = stage();
  std::map<std::string, double> summe;
  double ganz = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A first contact every time, as on a new computer.
    (void)credential_store::delete_credential(*vps_client::tls_pin_key("https://127.0.0.1"));
    const auto code = kopplung::kopplung_starten(s.a.data.app);
    if (!code) {
      state.SkipWithError(code.error().c_str());
      break;
    }
    state.ResumeTiming();

    std::map<std::string, Clock::time_point> marken;
    server_skripte::SshLaeufer laeufer(s.b.app);
    const auto start = Clock::now();
    const auto ergebnis = kopplung::kopplung_einloesen(
        kopplung::EinloeseTeile{.app = s.b.app,
                                .laeufer = laeufer,
                                .lauf =
                                    [&] {
                                      marken["lauf"] = Clock::now();
                                      return abgleich::abgleich_lauf(s.b.app);
                                    },
                                .abschnitt = [&](std::string_view name) { marken[std::string(name)] = Clock::now(); }},
        "127.0.0.1", code->code);
    const auto ende = Clock::now();
    if (!ergebnis) {
      state.SkipWithError(ergebnis.error().c_str());
      break;
    }
    summe["ableitung"] += sekunden(start, marken["abgeleitet"]);
    summe["abruf"] += sekunden(marken["abgeleitet"], marken["geholt"]);
    summe["speichern"] += sekunden(marken["geholt"], marken["gespeichert"]);
    summe["entfernen"] += sekunden(marken["gespeichert"], marken["lauf"]);
    summe["abgleich"] += sekunden(marken["lauf"], ende);
    ganz += sekunden(start, ende);
  }
  if (ganz <= 0) return;
  for (const auto& [teil, zeit] : summe) state.counters["anteil_" + teil] = zeit / ganz;
  state.counters["anteil_rest"] = 1.0 - (summe["ableitung"] + summe["abgleich"]) / ganz;
}
BENCHMARK(BM_KopplungEinloesenInTeilen)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
