// The status monitor. `BM_AllBotStatuses`: `get_all_bot_statuses` over 25
// fake bots against 1 such bot, alternated in one run, the bots answering at
// once (argument 0) or after 300 ms (argument 300); goals at most 1.5 and
// 1.3 times (ratio_min/ratio_median of the pairs; cpu_ratio_* the same for
// the process's CPU time, the fake bots' TLS work included).
// `BM_RecordOnlineChanges`: one pass for 50 bots over 100,000 against 100
// `bot_events` rows; goal at most 2 times. The newest-event query must use
// `idx_bot_events` (checked before measuring).
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "db/database.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/bot_registry/status_monitor.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using korvex::AppState;
namespace bot_registry = korvex::bot_registry;
const std::string kSecret = "bench-flotte-geheim";

// Turns the error value into an exception, because the callers are constructors and have no other
// way to report that a database did not open.
std::shared_ptr<AppState> open_state(const std::filesystem::path &file) {
  auto connection = korvex::db::open_database_file(file);
  if (!connection)
    throw std::runtime_error(connection.error());
  return std::make_shared<AppState>(std::move(*connection));
}

// Members are built in the order they stand, and that order matters: the certificate maker writes
// into `dir`, `made` comes from the maker, and the bot needs the finished files. `states` comes
// last and is therefore destroyed first, while the directory with its database files still exists.
struct Fleet {
  korvex::test::TempDir dir;
  korvex::test::CertificateMaker maker{dir.path()};
  korvex::test::MadeCertificate made = maker.self_signed("flotte");
  korvex::test::FakeBot bot{"bot-0", kSecret, made.files};
  // by number of bots and their latency in milliseconds
  std::map<std::pair<int, int>, std::shared_ptr<AppState>> states;

  // HTTP set-up, control secret and certificate pin are all in place before the first poll. A
  // single fake server plays every bot under its own slug, so one pin, stored for its base
  // address, is set for the whole fleet.
  Fleet() {
    korvex::platform::init_http();
    (void)korvex::credential_store::write_credential("vps_control_secret",
                                                     kSecret);
    (void)korvex::vps_client::store_tls_pin(bot.base_url(), made.sha256);
    // Makes four databases, one for each pair of latency and fleet size. The slug carries the
    // latency, because a status is set per slug and the two latencies would otherwise overwrite
    // each other. The sizes do share slugs: bot-300-0 is in both the fleet of 1 and the fleet of
    // 25, with the same answer.
    for (int ms : {0, 300})
      for (int n : {1, 25}) {
        auto state = open_state(dir / ("flotte-" + std::to_string(n) + "-" +
                                       std::to_string(ms) + ".db"));
        {
          auto db = state->db.lock();
          for (int i = 0; i < n; ++i) {
            const std::string slug =
                "bot-" + std::to_string(ms) + "-" + std::to_string(i);
            const std::string url = bot.add_slug(slug);
            bot.set_status(slug, R"({"running":true,"balance":100})",
                           std::chrono::milliseconds(ms));
            auto &insert = (*db)->cached("INSERT OR IGNORE INTO bot_instances "
                                         "(name, base_url) VALUES (?1, ?2)");
            insert.bind(1, slug);
            insert.bind(2, url);
            insert.exec();
          }
        }
        states[{n, ms}] = std::move(state);
      }
  }
};

Fleet &fleet() {
  static Fleet f;
  return f;
}

void BM_AllBotStatuses(benchmark::State &state) {
  const int ms = static_cast<int>(state.range(0));
  // `at` throws for a pair the fleet did not build, so the benchmark's argument must be 0 or 300.
  // The size is compared before `back()` is read; as n is at least 1, the list cannot be empty
  // there.
  auto poll = [&](int n) {
    auto statuses =
        bot_registry::get_all_bot_statuses(*fleet().states.at({n, ms}));
    if (!statuses || statuses->size() != static_cast<std::size_t>(n) ||
        !statuses->back().reachable)
      state.SkipWithError("not every bot answered");
  };
  poll(25); // first contact (pins, events) outside the clock
  poll(1);
  // With 300 ms per answer, 25 bots asked one after another would need 7.5 s. The goal of 1.3
  // times the single bot allows about 390 ms, which only overlapping requests can reach.
  korvex::bench::alternate(state, [&] { poll(25); }, [&] { poll(1); });
}
BENCHMARK(BM_AllBotStatuses)
    ->Arg(0)
    ->Arg(300)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

struct EventLog {
  korvex::test::TempDir dir;
  std::map<int, std::shared_ptr<AppState>> states; // by number of event rows
  std::vector<bot_registry::BotStatus> statuses;

  // All 50 bots are reported unreachable, with ids 1 to 50 matching the ids in the event rows.
  // Both log sizes are measured with this same list.
  EventLog() {
    for (int bot = 1; bot <= 50; ++bot)
      statuses.push_back(bot_registry::unreachable_bot_status(
          {.id = bot, .name = "Bot " + std::to_string(bot)},
          "Bot nicht erreichbar: weg"));
    // Row i belongs to bot i % 50 + 1, so 100 rows give each bot 2 events and 100,000 give 2,000.
    // Every third row is 'online'. The last 50 rows start at 51 and at 99,951, and as the
    // difference of 99,900 divides by both 50 and 3, each bot's last inserted event is the same in
    // both logs. The sizes then differ in the number of rows, not in the state a pass finds at
    // first.
    for (int rows : {100, 100'000}) {
      auto state =
          open_state(dir / ("ereignisse-" + std::to_string(rows) + ".db"));
      {
        auto db = state->db.lock();
        (*db)->raw().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i "
                          "+ 1 FROM n WHERE i < " +
                          std::to_string(rows) +
                          ") INSERT INTO bot_events (bot_id, event_type, "
                          "details, created_at) "
                          "SELECT CAST(i % 50 + 1 AS TEXT), CASE i % 3 WHEN 0 "
                          "THEN 'online' ELSE 'offline' END, NULL, "
                          "'2026-12-16 10:00:00' FROM n");
      }
      states[rows] = std::move(state);
    }
  }
};

EventLog &event_log() {
  static EventLog e;
  return e;
}

// Asks SQLite for the plan of the monitor's own query text, so a change to that query is checked
// here too. Column 3 holds the readable description of a plan step; the steps are joined because
// the index may be named in any of them. The bot id is bound as text, as it is stored in the rows.
bool uses_index(AppState &app_state) {
  auto db = app_state.db.lock();
  SQLite::Statement plan((*db)->raw(),
                         "EXPLAIN QUERY PLAN " +
                             std::string(bot_registry::kNewestEvent));
  plan.bind(1, "7");
  std::string details;
  while (plan.executeStep())
    details += plan.getColumn(3).getString() + "\n";
  return details.find("idx_bot_events") != std::string::npos;
}

void BM_RecordOnlineChanges(benchmark::State &state) {
  auto &log = event_log();
  // The state outlives this function, which the library may call several times, so whatever a pass
  // writes is still there for the next one.
  auto &app_state = *log.states.at(static_cast<int>(state.range(0)));
  if (!uses_index(app_state)) {
    state.SkipWithError("the newest-event query does not use idx_bot_events");
    return;
  }
  for (auto _ : state)
    bot_registry::record_online_changes(log.statuses, app_state);
}
BENCHMARK(BM_RecordOnlineChanges)
    ->Arg(100)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
