// The archive list with 1 MB packages against the same rows with 1 KB
// packages (the list never reads the package, but `gespeichert_am` lies
// behind it in each row); and a save of a 1 MB package against a bare
// prepared INSERT of the same row.
#include <benchmark/benchmark.h>

#include <string>

#include "db/transaktion.hpp"
#include "modules/scan_archiv/scan_archiv.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

// Times the archive's list and save calls on databases filled with generated rows. eingang builds
// each row, and roh_einfuegen writes it with this statement, both to fill the tables and as the
// baseline for a save. The list benchmarks use two databases that differ in package size, one of
// them also adding an index to the large one, and the save benchmark writes equal-sized rows by
// both routes. Placeholders ?1 to ?12 must match the bind order in roh_einfuegen.
constexpr const char* kEinfuegen =
    "INSERT INTO scan_archiv\n"
    "(name, symbol, timeframe, von, bis, rendite, profit_factor,\n"
    "trades, exkursion, max_hebel, endkapital, paket)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// Only name and package size vary between rows, so a difference in list time does not come from
// the other columns.
scan_archiv::ArchivEingang eingang(std::string name, std::size_t paket_bytes) {
  scan_archiv::ArchivEingang e;
  e.name = std::move(name);
  e.symbol = "LINKUSDT";
  e.timeframe = "1h";
  e.von = "2025-01-01";
  e.bis = "2025-06-30";
  e.rendite = 12.5;
  e.profit_factor = 1.8;
  e.trades = 42;
  e.exkursion = -3.25;
  e.max_hebel = 7.0;
  e.endkapital = 1125.0;
  // Wraps the padding in valid JSON, which adds 20 bytes: 1 << 20 gives 1,048,596.
  e.paket = "{\"fassung\":5,\"x\":\"" + std::string(paket_bytes, 'a') + "\"}";
  return e;
}

// Dereferences the optional fields unchecked, so each must be set, as eingang does. The caller
// holds the database lock.
void roh_einfuegen(db::Connection& connection, const scan_archiv::ArchivEingang& e) {
  auto& insert = connection.cached(kEinfuegen);
  insert.bind(1, e.name);
  insert.bind(2, *e.symbol);
  insert.bind(3, *e.timeframe);
  insert.bind(4, *e.von);
  insert.bind(5, *e.bis);
  insert.bind(6, *e.rendite);
  insert.bind(7, *e.profit_factor);
  insert.bind(8, *e.trades);
  insert.bind(9, *e.exkursion);
  insert.bind(10, *e.max_hebel);
  insert.bind(11, *e.endkapital);
  insert.bind(12, e.paket);
  insert.exec();
}

void fuellen(AppState& state, std::size_t paket_bytes) {
  auto db = state.db.lock();
  // One transaction for all 200 rows avoids a commit per row. It is declared after the lock, so it
  // is destroyed before the lock is released.
  db::Transaktion t(**db);
  for (int i = 0; i < 200; ++i) roh_einfuegen(**db, eingang("Analyse " + std::to_string(i), paket_bytes));
  t.commit();
}

void BM_ListeMitGrossenGegenKleinePakete(benchmark::State& state) {
  bench::DatabaseStage gross, klein;
  fuellen(*gross.state, 1 << 20);
  fuellen(*klein.state, 1 << 10);
  auto liste = [&state](AppState& app) {
    auto rows = scan_archiv::scan_archiv_liste(app);
    // An error or a short list would make the time meaningless, so the row count must match what
    // fuellen wrote.
    if (!rows || rows->size() != 200) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(rows);
  };
  bench::alternate(state, [&] { liste(*gross.state); }, [&] { liste(*klein.state); }, 5);
}
BENCHMARK(BM_ListeMitGrossenGegenKleinePakete)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with an index that holds every listed column, as a later
// migration could add: the list then never walks a package's pages.
void BM_ListeMitGrossenPaketenUndDeckendemIndex(benchmark::State& state) {
  // Only the large database gets the index; the small one stays as the plain baseline.
  bench::DatabaseStage gross, klein;
  fuellen(*gross.state, 1 << 20);
  fuellen(*klein.state, 1 << 10);
  {
    // The index is created after filling, and the block releases the lock before the listings
    // start.
    auto db = gross.state->db.lock();
    (*db)->raw().exec(
        "CREATE INDEX idx_scan_archiv_liste ON scan_archiv(id, name, symbol, timeframe, von, bis, rendite, "
        "profit_factor, trades, exkursion, max_hebel, endkapital, gespeichert_am)");
  }
  auto liste = [&state](AppState& app) {
    auto rows = scan_archiv::scan_archiv_liste(app);
    if (!rows || rows->size() != 200) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(rows);
  };
  bench::alternate(state, [&] { liste(*gross.state); }, [&] { liste(*klein.state); }, 5);
}
BENCHMARK(BM_ListeMitGrossenPaketenUndDeckendemIndex)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SpeichernGegenRohesInsert(benchmark::State& state) {
  bench::DatabaseStage stage;
  const auto analyse = eingang("LINK", 1 << 20);
  // Same package size as the row above; the different name lets the cleanup tell the raw rows
  // apart.
  const auto roh = eingang("roh", 1 << 20);
  bench::alternate(
      state,
      [&] {
        if (!scan_archiv::scan_archiv_speichern(*stage.state, analyse)) state.SkipWithError("save failed");
      },
      [&] {
        auto db = stage.state->db.lock();
        roh_einfuegen(**db, roh);
      },
      5,
      [&] {
        // Deletes just the raw rows by their name; those saved as "LINK" are not touched.
        auto db = stage.state->db.lock();
        (*db)->raw().exec("DELETE FROM scan_archiv WHERE name = 'roh'");
      });
}
BENCHMARK(BM_SpeichernGegenRohesInsert)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
