// Opening the database (connection set-up plus every schema step) on an
// empty file against one holding 100,000 activity entries and 100,000 fills:
// the schema steps must not scan tables, so both cost about the same.
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/database.hpp"

namespace {

struct Prepared {
  std::filesystem::path dir;
  std::filesystem::path file;
  explicit Prepared(std::int64_t rows) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bench-schema-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    file = dir / "k.db";
    auto connection = korvex::db::open_database_file(file);
    if (!connection) throw std::runtime_error(connection.error());
    if (rows == 0) return;
    auto& db = connection->raw();
    SQLite::Transaction fill(db);
    SQLite::Statement activity(db,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                               "INSERT INTO activity_log (created_at, category, message) "
                               "SELECT datetime('2024-01-01', '+' || i || ' seconds'), 'bot', "
                               "'t:{\"k\":\"bot_online\",\"p\":{\"name\":\"Bot ' || (i % 7) || '\"}}' FROM n");
    activity.bind(1, rows);
    activity.exec();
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
  ~Prepared() { std::filesystem::remove_all(dir); }
};

void BM_OpenDatabase(benchmark::State& state) {
  Prepared prepared(state.range(0));
  for (auto _ : state) {
    auto connection = korvex::db::open_database_file(prepared.file);
    if (!connection) state.SkipWithError(connection.error().c_str());
    benchmark::DoNotOptimize(connection);
  }
}
BENCHMARK(BM_OpenDatabase)->Arg(0)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
