// The liveness check (lock, cached SELECT 1, the answer) against the same
// work done raw: the lock taken and one prepared SELECT 1 stepped and reset,
// alternated in the same run.
#include <benchmark/benchmark.h>

#include "db/database.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

void BM_CheckDatabaseAgainstPreparedSelectOne(benchmark::State& state) {
  bench::DatabaseStage stage;
  auto& app_state = *stage.state;
  std::unique_ptr<SQLite::Statement> select_one;
  {
    auto db = app_state.db.lock();
    select_one = std::make_unique<SQLite::Statement>((*db)->raw(), "SELECT 1");
  }
  bench::alternate(
      state,
      [&] {
        if (db::check_database(app_state) != "ok") state.SkipWithError("check failed");
      },
      [&] {
        auto db = app_state.db.lock();
        select_one->reset();
        if (!select_one->executeStep() || select_one->getColumn(0).getInt() != 1) state.SkipWithError("raw failed");
      },
      1000);
}
BENCHMARK(BM_CheckDatabaseAgainstPreparedSelectOne)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
