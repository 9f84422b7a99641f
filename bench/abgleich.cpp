// One reconciliation's local work (export under the `db` lock, renewal of
// the stamps, merge, selection, the compact text of the map and its seal)
// against one compact dump of the same map, alternated in one run; the
// longest `db` lock hold is reported. Taking 10,000 analyses of another
// computer over against raw prepared inserts of the same rows in one
// transaction, with the growth to 20,000. And the pairing code's derivation
// against one SHA-256 of the same input.
//
// The program runs itself inside a private session bus with an unlocked
// gnome-keyring and a throw-away HOME, so the user's keyring is never reached.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

#include "app/json_dump.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/anwenden.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/index.hpp"
#include "modules/abgleich/stand.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/kopplung/kopplungscode.hpp"
#include "platform/digest.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace {

using namespace korvex;

// 12 settings, 11 secrets and 277 per-account secrets (300), 50 accounts,
// 200 bots with 3 flags each, 2,000 analyses with a 2 KB package each.
void fuellen(db::Connection& c) {
  for (const auto key : abgleich::kEinstellungen) (void)config::write_setting(c, key, "wert-" + std::string(key));
  for (const auto key : abgleich::kGeheimnisse) (void)credential_store::write_credential(key, "geheim-" + std::string(key));
  // One budget shared by all accounts, not one per account. The post-decrement in the inner loop
  // lets 277 writes through, provided the names times 50 accounts reach that many; after that the
  // counter runs on below zero and the condition stays false.
  int konto_geheimnisse = 277;
  // One transaction spans accounts, bots, flags and analyses. Without it SQLite would commit each
  // insert on its own, which makes thousands of rows slow to fill.
  c.raw().exec("BEGIN");
  for (int k = 0; k < 50; ++k) {
    const std::string id = "konto" + std::to_string(k);
    SQLite::Statement s(c.raw(), "INSERT OR REPLACE INTO hl_accounts (id, name, sort_order) VALUES (?1, ?2, ?3)");
    s.bind(1, id);
    s.bind(2, "Konto " + std::to_string(k));
    s.bind(3, k);
    s.exec();
    for (const auto name : abgleich::kKontoGeheimnisse)
      if (konto_geheimnisse-- > 0) (void)credential_store::write_credential(credential_store::account_key(name, id), "g-" + id);
  }
  for (int b = 0; b < 200; ++b) {
    SQLite::Statement s(c.raw(), "INSERT INTO bot_instances (name, base_url, symbol, account_id) VALUES (?1, ?2, 'ETH', 'konto1')");
    s.bind(1, "Bot " + std::to_string(b));
    s.bind(2, "https://s.example/bot" + std::to_string(b));
    s.exec();
    // The row id has to be read before the flags are written: write_setting uses the same
    // connection, and an insert there could change the last row id.
    const auto id = c.raw().getLastInsertRowid();
    (void)config::write_setting(c, "bot_" + std::to_string(id) + "_gestartet", "ja");
    (void)config::write_setting(c, "alarm_" + std::to_string(id) + "_LONG", "ja");
    (void)config::write_setting(c, "alarm_" + std::to_string(id) + "_SHORT", "nein");
  }
  const std::string paket(2048, 'p');
  for (int a = 0; a < 2000; ++a) {
    // All rows carry the same time, so only the name tells two analyses apart.
    SQLite::Statement s(c.raw(),
                        "INSERT INTO scan_archiv (name, symbol, rendite, trades, paket, gespeichert_am) "
                        "VALUES (?1, 'BTC', ?2, ?3, ?4, '2026-01-01 00:00:00')");
    s.bind(1, "Analyse " + std::to_string(a));
    s.bind(2, a * 0.37);
    s.bind(3, a);
    s.bind(4, paket);
    s.exec();
  }
  c.raw().exec("COMMIT");
}

void BM_AbgleichLokaleArbeitGegenEinenDump(benchmark::State& state) {
  test::TestApp t;
  auto& app_state = *t.app.state();
  {
    // The guard ends with this block, so the lock is free again when the export below takes it on
    // the same thread.
    auto db = app_state.db.lock();
    fuellen(**db);
  }
  auto schluessel = abgleich::zufaelliger_schluessel();
  if (!schluessel) return state.SkipWithError("kein Schlüssel");

  // The server holds what the last run wrote, half of the analyses changed
  // since by another computer, and lacks the flags this one added.
  abgleich::LokalerStand erster;
  {
    auto db = app_state.db.lock();
    erster = abgleich::abgleich_stand_exportieren(**db);
  }
  // fuellen drops the results of its setting and credential writes, so a badly filled map would
  // otherwise go unnoticed and make the round look cheaper than it is.
  if (erster.size() < 3000) return state.SkipWithError("Stand unvollständig");
  // The made-up times 1000, 2000 and 3000 stand in order: the last run, the other computer's
  // change, and the measured round.
  const auto index0 = abgleich::abgleich_index_erneuern(*schluessel, erster, {}, 1000);
  auto server = abgleich::abgleich_zusammenfuehren({}, index0);
  int n = 0;
  // The counter only moves for analysis keys, because && stops at the first false operand. In map
  // order the analyses 0, 2, 4 and so on are replaced, which is 1,000 of 2,000.
  for (auto& [key, eintrag] : server)
    if (key.starts_with("analyse:") && n++ % 2 == 0) eintrag = {2000, nlohmann::ordered_json("anders")};
  std::erase_if(server, [](const auto& eintrag) { return eintrag.first.starts_with("merker:"); });
  // Built from index0, not from the altered server map, so it describes what this computer knew
  // after the last run. The renewal in each round compares against it.
  const auto index = abgleich::abgleich_index_bilden(*schluessel, index0);

  // The baseline map holds the same keys and values without stamps. It is built before the timing
  // because ordered_json searches its members one after the other on each insert, so building
  // costs quadratic time.
  nlohmann::ordered_json gleiche_karte = nlohmann::ordered_json::object();
  for (const auto& [key, value] : erster) gleiche_karte[key] = value;

  double laengste_sperre = 0;
  double t_export = 0, t_erneuern = 0, t_rest = 0, t_schreiben = 0, t_siegel = 0;
  std::size_t geschrieben = 0;
  bench::alternate(
      state,
      [&] {
        // Declared outside the timed lock block because the merge needs the stamped map after the
        // lock has been released.
        abgleich::Karte gestempelt;
        // The outer timer covers taking the lock, export, renewal, and the release at the end of
        // the lambda. lokal is destroyed before db, so freeing the exported state also counts as
        // lock time. The two inner timers are parts of this span.
        laengste_sperre = std::max(laengste_sperre, bench::seconds([&] {
                                     auto db = app_state.db.lock();
                                     abgleich::LokalerStand lokal;
                                     t_export += bench::seconds([&] { lokal = abgleich::abgleich_stand_exportieren(**db); });
                                     t_erneuern += bench::seconds([&] { gestempelt = abgleich::abgleich_index_erneuern(*schluessel, lokal, index, 3000); });
                                   }));
        abgleich::Karte zusammen;
        std::vector<std::pair<std::string, abgleich::Eintrag>> auswahl;
        abgleich::Unterschied unterschied;
        // No lock is held from here on: merge, selection, writing and sealing work only on the
        // maps in memory. The selection compares the merged map with the local one, the difference
        // compares it with the server's.
        t_rest += bench::seconds([&] {
          zusammen = abgleich::abgleich_zusammenfuehren(server, gestempelt);
          auswahl = abgleich::abgleich_auswahl(zusammen, gestempelt);
          unterschied = abgleich::abgleich_unterschied(zusammen, server);
        });
        std::string text;
        t_schreiben += bench::seconds([&] { text = abgleich::karte_schreiben(zusammen); });
        std::expected<std::string, std::string> blob;
        t_siegel += bench::seconds([&] { blob = abgleich::versiegeln(*schluessel, text); });
        // The prepared server map differs from the local one in both directions, through the
        // changed analyses and the missing flags. An empty selection or an equal map would mean
        // that the round measured less work than intended.
        if (!blob || auswahl.empty() || unterschied.gleich) state.SkipWithError("Lauf unvollständig");
        geschrieben = text.size();
      },
      [&] { benchmark::DoNotOptimize(json_dump::kompakt(gleiche_karte)); });
  state.counters["laengste_db_sperre_ms"] = laengste_sperre * 1e3;
  // The sums run over all rounds, so this division gives a mean per round as long as the product
  // side runs once per iteration. The lock time above is a maximum and is therefore not divided.
  const double runden = static_cast<double>(state.iterations());
  state.counters["export_ms"] = t_export / runden * 1e3;
  state.counters["erneuern_ms"] = t_erneuern / runden * 1e3;
  state.counters["zusammen_auswahl_ms"] = t_rest / runden * 1e3;
  state.counters["schreiben_ms"] = t_schreiben / runden * 1e3;
  state.counters["siegel_ms"] = t_siegel / runden * 1e3;
  state.counters["eintraege"] = static_cast<double>(erster.size());
  state.counters["karte_bytes"] = static_cast<double>(geschrieben);
}
BENCHMARK(BM_AbgleichLokaleArbeitGegenEinenDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<std::pair<std::string, abgleich::Eintrag>> analysen(int anzahl) {
  std::vector<std::pair<std::string, abgleich::Eintrag>> eintraege;
  const std::string paket(512, 'p');
  for (int a = 0; a < anzahl; ++a) {
    const std::string name = "Analyse " + std::to_string(a);
    // The members match the 13 columns that roh_einfuegen binds, so both sides store the same
    // rows. The package is 512 bytes here, not the 2 KB of fuellen.
    nlohmann::ordered_json objekt = {{"name", name},       {"symbol", "BTC"},   {"timeframe", "15"},
                                     {"von", "2026-01-01"}, {"bis", "2026-02-01"}, {"rendite", a * 0.37},
                                     {"profit_factor", 1.2}, {"trades", a},     {"exkursion", nullptr},
                                     {"max_hebel", 3.0},    {"endkapital", 1000.5}, {"paket", paket},
                                     {"gespeichert_am", "2026-01-01 00:00:00"}};
    eintraege.emplace_back("analyse:" + abgleich::analyse_schluessel(name, "2026-01-01 00:00:00"),
                           abgleich::Eintrag{1, std::move(objekt)});
  }
  return eintraege;
}

// The same rows with one prepared insert in one transaction.
void roh_einfuegen(db::Connection& c, const std::vector<std::pair<std::string, abgleich::Eintrag>>& eintraege) {
  c.raw().exec("BEGIN");
  // Prepared once and reused for each row, so the baseline pays for parsing the SQL a single time.
  SQLite::Statement s(c.raw(),
                      "INSERT INTO scan_archiv (name, symbol, timeframe, von, bis, rendite, profit_factor, trades, "
                      "exkursion, max_hebel, endkapital, paket, gespeichert_am) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  for (const auto& [key, eintrag] : eintraege) {
    // Each entry must have a value and all the members read below: o is const, and nlohmann's
    // const operator[] does not insert a missing key but requires it to exist.
    const auto& o = *eintrag.v;
    s.bind(1, o["name"].get<std::string>());
    s.bind(2, o["symbol"].get<std::string>());
    s.bind(3, o["timeframe"].get<std::string>());
    s.bind(4, o["von"].get<std::string>());
    s.bind(5, o["bis"].get<std::string>());
    s.bind(6, o["rendite"].get<double>());
    s.bind(7, o["profit_factor"].get<double>());
    s.bind(8, o["trades"].get<std::int64_t>());
    // Binding without a value stores NULL, matching the null that analysen puts into "exkursion".
    s.bind(9);
    s.bind(10, o["max_hebel"].get<double>());
    s.bind(11, o["endkapital"].get<double>());
    s.bind(12, o["paket"].get<std::string>());
    s.bind(13, o["gespeichert_am"].get<std::string>());
    s.exec();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // row depends on this call.
    s.reset();
  }
  c.raw().exec("COMMIT");
}

void BM_AbgleichUebernahmeGegenRoheInserts(benchmark::State& state) {
  test::TestApp t;
  auto& app_state = *t.app.state();
  const auto zehn = analysen(10000);
  const auto zwanzig = analysen(20000);
  double laengste_sperre = 0;
  std::size_t fehler = 0;
  // Returns the seconds of the whole takeover and, as a side effect, updates the longest lock hold
  // and the error count. The alternated rounds ignore the returned time; the growth measurement
  // below uses it.
  const auto uebernehmen = [&](const std::vector<std::pair<std::string, abgleich::Eintrag>>& eintraege) {
    return bench::seconds([&] {
      laengste_sperre = std::max(laengste_sperre, bench::seconds([&] {
                                   auto db = app_state.db.lock();
                                   const auto ok = abgleich::abgleich_uebernehmen(
                                       **db, eintraege, [&](const std::string&, const std::string&) { ++fehler; });
                                   // A call that fails as a whole counts each entry as an error,
                                   // so the check after the rounds sees it even if the callback
                                   // never ran.
                                   if (!ok) fehler += eintraege.size();
                                 }));
    });
  };
  // The raw side writes a database of its own; both start empty each round.
  test::TestApp roh;
  auto& roh_state = *roh.app.state();
  // The temporary guard lives until the end of the full expression, so the DELETE runs under the
  // lock.
  const auto leeren = [](AppState& s) { (*s.db.lock())->raw().exec("DELETE FROM scan_archiv"); };
  bench::alternate(
      state, [&] { uebernehmen(zehn); }, [&] { roh_einfuegen(**roh_state.db.lock(), zehn); }, 1,
      [&] {
        leeren(app_state);
        leeren(roh_state);
      });
  if (fehler > 0) return state.SkipWithError("Eintrag nicht übernommen");
  const double t10 = uebernehmen(zehn);
  // The larger takeover has to start from an empty table, or it would run over the 10,000 rows
  // just written.
  leeren(app_state);
  const double t20 = uebernehmen(zwanzig);
  leeren(app_state);
  // Cost that grows in step with the rows gives about 2, quadratic cost about 4.
  state.counters["t20000_zu_t10000"] = t20 / t10;
  // The two growth runs feed the same maximum, so this value can come from the takeover of 20,000
  // entries and not from an alternated round.
  state.counters["laengste_db_sperre_ms"] = laengste_sperre * 1e3;
}
BENCHMARK(BM_AbgleichUebernahmeGegenRoheInserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KopplungAbleitungGegenEinSha256(benchmark::State& state) {
  const std::string code = "7K3MQ9XH2WPA";
  bench::alternate(
      state, [&] { benchmark::DoNotOptimize(kopplung::kopplung_ableiten(code).paket_id); },
      [&] { benchmark::DoNotOptimize(platform::sha256(code)); });
}
BENCHMARK(BM_KopplungAbleitungGegenEinSha256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
