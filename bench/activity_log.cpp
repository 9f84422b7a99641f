// The activity writer against a raw cached INSERT of the same message,
// alternated in one benchmark; and the newest-500 listing on a small and a
// large log: when the listing walks the key backwards the two sizes cost
// about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "db/activity_log.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;

void BM_LogActivityAgainstRawCachedInsert(benchmark::State& state) {
  bench::DatabaseStage stage;
  nlohmann::ordered_json parameters;
  parameters["setting"] = "theme";
  parameters["value"] = "dark";
  const std::string message = "t:{\"k\":\"setting_changed\",\"p\":{\"setting\":\"theme\",\"value\":\"dark\"}}";
  auto db = stage.state->db.lock();
  bench::alternate(
      state, [&] { db::log_activity(**db, "setup", "setting_changed", parameters); },
      [&] {
        auto& insert = (*db)->cached(
            "INSERT INTO activity_log (created_at, category, message)\n"
            "         VALUES (datetime('now'), ?1, ?2)");
        insert.bind(1, "setup");
        insert.bind(2, message);
        insert.exec();
      },
      100);
}
BENCHMARK(BM_LogActivityAgainstRawCachedInsert)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GetRecentActivity500(benchmark::State& state) {
  bench::DatabaseStage stage(state.range(0));
  for (auto _ : state) {
    auto entries = db::get_recent_activity(*stage.state, 500);
    if (!entries || entries->size() != 500) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_GetRecentActivity500)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
