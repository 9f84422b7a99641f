// A full briefing's stored data (15 quotes, 12 earnings dates, 6 headlines,
// 2 macro figures) read by `read_briefing_data`, versus a bare nlohmann parse
// of the same bytes in the same run. Goal: at most 2 times. `get_briefings`
// over five such rows of a real database file, its answer written, is
// printed beside them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <string>

#include "app/json_dump.hpp"
#include "modules/briefing/briefing_data.hpp"
#include "modules/briefing/stored_briefings.hpp"
#include "support/fresh_state.hpp"

namespace {

using namespace korvex::briefing;

// The modulo tests leave some optional fields empty, so the reader meets both present and missing
// values: of the 15 quotes, four lack the number (i = 0, 4, 8, 12) and five lack the currency.
BriefingData full_briefing() {
  BriefingData data;
  data.quotes.status = "ok";
  for (int i = 0; i < 15; ++i)
    data.quotes.items.push_back({fmt::format("SYM{}", i), fmt::format("Markt {} · SYM{}", i, i), 5234.5 + i * 17.25,
                                 i % 4 == 0 ? std::nullopt : std::optional<double>(-1.2 + i * 0.31),
                                 i % 3 == 0 ? std::nullopt : std::optional<std::string>("USD")});
  data.earnings.status = "ok";
  for (int i = 0; i < 12; ++i)
    data.earnings.items.push_back({fmt::format("TCK{}", i), i % 2 == 0 ? std::optional<std::string>("bmo") : std::nullopt,
                                   i % 3 == 0 ? std::nullopt : std::optional<double>(0.42 + i)});
  data.news.status = "ok";
  // The hour is "0" plus i, giving 00:15 to 05:15; more than ten headlines would no longer give a
  // valid time.
  for (int i = 0; i < 6; ++i)
    data.news.items.push_back({fmt::format("Schlagzeile {}: Märkte warten auf die Zinsentscheidung der Notenbank", i),
                               "Reuters", fmt::format("2025-03-14 0{}:15:00", i)});
  data.macro_data = {"ok", std::nullopt,
                     {{"CPIAUCSL", "CPI (Index, USA)", "319.082", "2025-01-01"},
                      {"DFF", "Fed Funds Rate", "4.33", "2025-03-13"}}};
  data.futures = {"pending", "key_ok_data_pending", {}};
  return data;
}

// Written once by the product's own writer and then kept, so the bare parse and the strict read
// get identical bytes and the writing is not repeated in each iteration.
const std::string& text() {
  static const std::string written = write_briefing_data(full_briefing());
  return written;
}

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
  state.counters["bytes"] = static_cast<double>(text().size());
}
BENCHMARK(BM_BareParse);

void BM_ReadBriefingData(benchmark::State& state) {
  for (auto _ : state) {
    auto read = read_briefing_data(text());
    // A refused text stops the run, as a read that gives up early would otherwise pass for a fast
    // one.
    if (!read) throw std::runtime_error(read.error());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadBriefingData);

void BM_GetBriefingsFiveRows(benchmark::State& state) {
  korvex::test::FreshState fresh;
  {
    // The inner block ends the lock before the loop, so the listing does not run while this
    // function still holds the database.
    auto db = fresh.state->db.lock();
    SQLite::Statement insert((*db)->raw(), "INSERT INTO briefings (created_at, raw_data, summary) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < 5; ++i) {
      // The day is "1" plus i, so the rows are dated 10 to 14 March.
      insert.bind(1, fmt::format("2025-03-1{} 07:05", i));
      insert.bind(2, text());
      insert.bind(3, "Die Märkte starten ruhig in den Tag; im Blick stehen die Inflationsdaten und die Notenbank.");
      insert.exec();
      // SQLite refuses new values on a statement that has been stepped but not reset, so the next
      // round's `bind` depends on this.
      insert.reset();
    }
  }
  for (auto _ : state) {
    auto listed = get_briefings(*fresh.state);
    if (!listed || listed->size() != 5) throw std::runtime_error("listing failed");
    // Converting the rows to JSON and writing them out is part of the measured time, along with
    // the database read.
    auto answer = korvex::json_dump::kompakt(nlohmann::ordered_json(*listed));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GetBriefingsFiveRows);

}  // namespace
