// Opening the database (connection set-up plus every schema step) on an
// empty file against one holding 100,000 activity entries and 100,000 fills,
// alternated: the schema steps must not scan tables, so the ratio stays near
// 1. And the creation of a fresh database file (every table made) against
// opening the empty one.
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "db/database.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

void fill_trades(db::Connection& connection, std::int64_t rows) {
  auto& db = connection.raw();
  SQLite::Transaction fill(db);
  SQLite::Statement fills(db,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                          "INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, "
                          "gebuehr, gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) "
                          "SELECT 'main', '0x12ab…34cd', 1700000000000 + i * 1000, 'BTC', 'B', 'Open Long', "
                          "'64123.5', '0.01', '0.0275', 'USDC', '0.0', '0.0', printf('0x%064x', i), i, i, "
                          "'{\"coin\":\"BTC\"}' FROM n");
  fills.bind(1, rows);
  fills.exec();
  fill.commit();
}

void open_or_skip(benchmark::State& state, const std::filesystem::path& file) {
  auto connection = db::open_database_file(file);
  if (!connection) state.SkipWithError(connection.error().c_str());
  benchmark::DoNotOptimize(connection);
}

void BM_OpenFullAgainstEmpty(benchmark::State& state) {
  bench::DatabaseStage empty;
  bench::DatabaseStage full(100'000, 7);
  {
    auto db = full.state->db.lock();
    fill_trades(**db, 100'000);
  }
  empty.state.reset();  // closed, as at a start
  full.state.reset();
  bench::alternate(state, [&] { open_or_skip(state, full.file); }, [&] { open_or_skip(state, empty.file); });
}
BENCHMARK(BM_OpenFullAgainstEmpty)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CreateFreshAgainstOpenEmpty(benchmark::State& state) {
  bench::DatabaseStage empty;
  empty.state.reset();
  korvex::test::TempDir fresh;
  int serial = 0;
  bench::alternate(
      state, [&] { open_or_skip(state, fresh / ("neu-" + std::to_string(serial++) + ".db")); },
      [&] { open_or_skip(state, empty.file); });
}
BENCHMARK(BM_CreateFreshAgainstOpenEmpty)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
