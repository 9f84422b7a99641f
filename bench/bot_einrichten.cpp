// The bot set-up run end to end in the throw-away server root (port probe,
// install, strategy upload, registration with the status request), against
// the sum of its parts run alone in the same run: the three scripts through
// the runner and one status request (goal: the run within 1.15× of the sum,
// no hidden waits). Counters "einrichten_s", "teile_s" and "verhaeltnis".
// Each round removes both bots again. Started outside the server root, the
// program runs itself again through its entry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/server_vorbereitung.hpp"
#include "modules/bot_einrichtung/strategie.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/vps_client/bot_status.hpp"
#include "support/fakeroot_server.hpp"
#include "support/server_root.hpp"

namespace {

using namespace korvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Before the benchmark library starts: outside the server root, go in.
const bool inside = bench::im_server_root();

const std::string kSchluessel = [] {
  std::string k = "0x";
  for (int i = 0; i < 32; ++i) k += "4f";
  return k;
}();
const std::vector<double> kWerte{14, 2.5, 100, 1, 10, 23, 50, 0.5, 14, 25, 20, 3};

// A prepared server (pin and flags stored by the command itself) and a
// test-network account with its keys.
test::FakerootServer& server() {
  static std::unique_ptr<test::FakerootServer> s = [] {
    auto made = std::make_unique<test::FakerootServer>();
    test::fakeroot_hyperliquid_starten();
    server_skripte::SshLaeufer laeufer(made->data.app);
    if (auto ok = bot_einrichtung::server_vorbereiten(made->data.app, laeufer); !ok)
      throw std::runtime_error("Vorbereitung: " + ok.error());
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"vps_control_secret", "steuer-passwort-12"},
             {"hl_private_key__tn", kSchluessel},
             {"hl_master_address__tn", "0x" + std::string(40, 'b')},
             {"hl_account_address__tn", "0x" + std::string(40, 'c')}})
      if (!credential_store::write_credential(key, value)) throw std::runtime_error(key);
    auto db = made->data.app.state()->db.lock();
    (*db)->raw().exec("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('tn', 'Test', 1, 1)");
    return made;
  }();
  return *s;
}

bot_einrichtung::NeuerBot anfrage(const std::string& slug) {
  bot_einrichtung::NeuerBot r;
  r.name = "Bench";
  r.slug = slug;
  r.symbol = "BTC";
  r.signal_symbol = "BTCUSDT";
  r.timeframe = "60";
  r.leverage = 3;
  r.reserve_pct = 10;
  r.account_id = "tn";
  r.dry_run = true;
  r.eingaben = kWerte;
  return r;
}

double sekunden(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void entfernen(test::FakerootServer& s, const std::string& slug) {
  s.run(server_skripte::entfernungsskript_bauen(slug).value(), server_skripte::kLimitZugangEntfernenPanel);
  auto db = s.data.app.state()->db.lock();
  (*db)->raw().exec("DELETE FROM bot_instances");
}

void BM_BotEinrichtenGegenSeineTeile(benchmark::State& state) {
  auto& s = server();
  auto& app = s.data.app;
  auto& app_state = *app.state();
  double einrichten = 0, teile = 0;
  int runde = 0;
  for (auto _ : state) {
    // The whole run, as the command does it.
    const std::string ganz = "ganz" + std::to_string(runde);
    auto zusage = std::make_shared<std::promise<std::expected<bot_einrichtung::EingerichteterBot, std::string>>>();
    const auto start = Clock::now();
    bot_einrichtung::bot_einrichtung_ausfuehren(app, app_state, anfrage(ganz), bot_einrichtung::echte_umgebung(app, app_state))
        .bei_ergebnis([zusage](const auto& e) { zusage->set_value(e); });
    const auto ergebnis = zusage->get_future().get();
    const auto mitte = Clock::now();
    if (!ergebnis) {
      state.SkipWithError(ergebnis.error().c_str());
      break;
    }

    // The same parts alone: probe, install, upload, one status request.
    const std::string teil = "teil" + std::to_string(runde);
    const auto probe = s.run(bot_einrichtung::kPortProbe, server_skripte::kLimitPortProbe);
    const auto port = bot_einrichtung::freien_port_waehlen(probe.stdout).value();
    bot_einrichtung::BotVorgaben v = bot_einrichtung::bot_vorgaben_bauen(anfrage(teil), port, "de", true);
    bot_einrichtung::BotZugaenge zugang;
    zugang.control_secret = "steuer-passwort-12";
    zugang.private_key = kSchluessel;
    zugang.boerse = "hyperliquid";
    const auto config = bot_einrichtung::bot_vorlage_bauen(v, zugang).value();
    const auto skript = server_skripte::installationsskript_bauen(v, config).value();
    const auto install = s.run(skript, server_skripte::kLimitInstallUpdate);
    const auto upload = s.run(
        bot_einrichtung::strategie_hochladen_skript(teil, bot_einrichtung::strategie_json_bauen(kWerte, "60").value())
            .value(),
        server_skripte::kLimitStrategie);
    const auto status = vps_client::fetch_bot_status("https://127.0.0.1/" + teil, vps_client::kStatusLimit, {});
    const auto ende = Clock::now();
    if (!skript_marker::fertig(install.stdout, install.exit_code) || !skript_marker::hat_zeile(upload.stdout, "FERTIG") ||
        !status) {
      state.SkipWithError("Teile gescheitert");
      break;
    }
    einrichten += sekunden(mitte - start);
    teile += sekunden(ende - mitte);
    state.SetIterationTime(sekunden(mitte - start));
    ++runde;

    state.PauseTiming();
    entfernen(s, ganz);
    entfernen(s, teil);
    state.ResumeTiming();
  }
  if (runde > 0) {
    state.counters["einrichten_s"] = einrichten / runde;
    state.counters["teile_s"] = teile / runde;
    state.counters["verhaeltnis"] = einrichten / teile;
  }
}
BENCHMARK(BM_BotEinrichtenGegenSeineTeile)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
