// The liveness check (lock + cached SELECT 1) against a raw SELECT 1 on the same connection.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "db/database.hpp"

namespace {

struct Fixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvex-bench-check";
  std::unique_ptr<korvex::AppState> state;
  Fixture() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state = std::make_unique<korvex::AppState>(std::move(*korvex::db::open_database_file(dir / "k.db")));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

void BM_CheckDatabase(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(korvex::db::check_database(*f.state));
}
BENCHMARK(BM_CheckDatabase);

void BM_RawSelectOne(benchmark::State& state) {
  Fixture f;
  auto db = f.state->db.lock();
  for (auto _ : state) {
    SQLite::Statement q((*db)->raw(), "SELECT 1");
    q.executeStep();
    benchmark::DoNotOptimize(q.getColumn(0).getInt());
  }
}
BENCHMARK(BM_RawSelectOne);

}  // namespace
