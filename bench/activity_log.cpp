// The activity writer against a raw cached INSERT of the same message, and the
// newest-500 listing on a small and a large log: when the listing walks the
// key backwards the two sizes cost about the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "db/activity_log.hpp"
#include "db/database.hpp"

namespace {

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<korvex::AppState> state;
  explicit Fixture(std::int64_t rows = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bench-activity-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    auto connection = korvex::db::open_database_file(dir / "k.db");
    if (!connection) throw std::runtime_error(connection.error());
    state = std::make_unique<korvex::AppState>(std::move(*connection));
    if (rows > 0) {
      auto db = state->db.lock();
      SQLite::Statement fill((*db)->raw(),
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                             "INSERT INTO activity_log (created_at, category, message) "
                             "SELECT datetime('2024-01-01', '+' || i || ' seconds'), 'bot', "
                             "'t:{\"k\":\"bot_online\",\"p\":{\"name\":\"Bot ' || i || '\"}}' FROM n");
      fill.bind(1, rows);
      fill.exec();
    }
  }
  ~Fixture() {
    state.reset();
    std::filesystem::remove_all(dir);
  }
};

nlohmann::ordered_json setting_parameters() {
  nlohmann::ordered_json p;
  p["setting"] = "theme";
  p["value"] = "dark";
  return p;
}

void BM_LogActivity(benchmark::State& state) {
  Fixture f;
  const auto parameters = setting_parameters();
  auto db = f.state->db.lock();
  for (auto _ : state) korvex::db::log_activity(**db, "setup", "setting_changed", parameters);
}
BENCHMARK(BM_LogActivity)->Unit(benchmark::kMicrosecond);

void BM_RawCachedInsert(benchmark::State& state) {
  Fixture f;
  const std::string message = "t:{\"k\":\"setting_changed\",\"p\":{\"setting\":\"theme\",\"value\":\"dark\"}}";
  auto db = f.state->db.lock();
  for (auto _ : state) {
    auto& insert = (*db)->cached(
        "INSERT INTO activity_log (created_at, category, message)\n"
        "         VALUES (datetime('now'), ?1, ?2)");
    insert.bind(1, "setup");
    insert.bind(2, message);
    insert.exec();
  }
}
BENCHMARK(BM_RawCachedInsert)->Unit(benchmark::kMicrosecond);

void BM_GetRecentActivity500(benchmark::State& state) {
  Fixture f(state.range(0));
  for (auto _ : state) {
    auto entries = korvex::db::get_recent_activity(*f.state, 500);
    if (!entries || entries->size() != 500) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_GetRecentActivity500)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
