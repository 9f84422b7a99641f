// The trade listing and the closed-trade evaluation on 100,000 fills over
// three accounts and three years plus 20,000 funding payments, each against
// a raw read of the same rows in the same run (goals: listing ≤ 5× the raw
// read of all fills, evaluation ≤ 2× the raw read of its statement's
// columns); and the trade-history reader on a 5,000-trade text against
// nlohmann's DOM parse of it (goal ≤ 3×). The listing reports its absolute
// time and the share of it spent holding the database lock.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "modules/bot_handel/handel_auswerten.hpp"
#include "modules/bot_handel/handel_liste.hpp"
#include "modules/bot_handel/trade_history.hpp"
#include "app/strict_json.hpp"
#include "support/test_app.hpp"
#include "support/trade_rows.hpp"

namespace {

using namespace korvex;

constexpr int kFills = 100'000;
constexpr int kFunding = 20'000;

test::TestApp& app() {
  static const auto made = [] {
    auto t = std::make_unique<test::TestApp>();
    auto db = t->app.state()->db.lock();
    auto& c = **db;
    c.raw().exec("BEGIN");
    const std::int64_t start = test::utc_ms(2024, 1, 1);
    const std::int64_t span = test::utc_ms(2027, 1, 1) - start;
    for (int i = 0; i < kFills; ++i) {
      const int konto = i % 3;
      const int n = i / 3;  // this account's fill number
      const bool kauf = n % 2 == 0;
      test::insert_fill(c, {.konto = fmt::format("konto-{}", konto),
                            .zeit = start + span / kFills * i,
                            .coin = konto == 2 ? "ETH" : "BTC",
                            .seite = kauf ? "B" : "A",
                            .menge = "0.015",
                            .start = kauf ? "0.0" : "0.015",
                            .gebuehr = "0.0123",
                            .waehrung = n % 50 == 0 ? "HYPE" : "USDC",
                            .gewinn = kauf ? "0.0" : fmt::format("{:.4f}", (n % 7 - 3) * 0.37),
                            .tid = i + 1,
                            .oid = i + 1,
                            .preis = "64123.5",
                            .hash = fmt::format("0x{:064x}", i)});
    }
    for (int i = 0; i < kFunding; ++i)
      test::insert_funding(c, {.konto = fmt::format("konto-{}", i % 3),
                               .zeit = start + span / kFunding * i,
                               .coin = i % 3 == 2 ? "ETH" : "BTC",
                               .betrag = fmt::format("{:.6f}", (i % 11 - 5) * 0.0123)});
    c.raw().exec("COMMIT");
    return t;
  }();
  return *made;
}

void BM_RawReadAllFills(benchmark::State& state) {
  auto& t = app();
  for (auto _ : state) {
    auto db = t.app.state()->db.lock();
    SQLite::Statement q((*db)->raw(), "SELECT * FROM bot_handel ORDER BY zeit");
    std::size_t bytes = 0;
    while (q.executeStep())
      for (int i = 0; i < q.getColumnCount(); ++i) bytes += q.getColumn(i).getString().size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RawReadAllFills)->Unit(benchmark::kMillisecond);

// The command's work: the records under the lock, then the JSON text.
// Argument 0: all three years listed; 1: the newest year, as the history view asks first.
void BM_BotHandelListe(benchmark::State& state) {
  auto& t = app();
  const std::optional<std::int32_t> jahr = state.range(0) == 0 ? std::optional<std::int32_t>(0) : std::nullopt;
  std::chrono::nanoseconds locked{0}, total{0};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto liste = bot_handel::bot_handel_liste(*t.app.state(), jahr, std::nullopt);
    const auto t1 = std::chrono::steady_clock::now();
    nlohmann::ordered_json answer = std::move(*liste);
    auto text = answer.dump();
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text);
    locked += t1 - t0;
    total += t2 - t0;
  }
  state.counters["lock_share"] = static_cast<double>(locked.count()) / static_cast<double>(total.count());
}
BENCHMARK(BM_BotHandelListe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawReadEvaluationColumns(benchmark::State& state) {
  auto& t = app();
  for (auto _ : state) {
    auto db = t.app.state()->db.lock();
    SQLite::Statement q((*db)->raw(),
                        std::string(bot_handel::AUSWERTUNG_ZEILEN));
    std::size_t bytes = 0;
    while (q.executeStep())
      for (int i = 0; i < q.getColumnCount(); ++i) bytes += q.getColumn(i).getString().size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RawReadEvaluationColumns)->Unit(benchmark::kMillisecond);

void BM_HandelAuswerten(benchmark::State& state) {
  auto& t = app();
  for (auto _ : state) {
    auto db = t.app.state()->db.lock();
    auto a = bot_handel::handel_auswerten(**db, 0, std::nullopt);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_HandelAuswerten)->Unit(benchmark::kMillisecond);

const std::string& history_text() {
  static const std::string text = [] {
    std::string out = "[\n";
    for (int i = 0; i < 5000; ++i)
      out += fmt::format(
          "  {{\"id\": \"t{}\", \"timestamp\": \"2026-{:02}-{:02}T{:02}:{:02}:00Z\", \"symbol\": \"BTCUSDT\", "
          "\"direction\": \"{}\", \"size\": {:.4f}, \"price\": {:.2f}, \"type\": \"market\", \"source\": \"bot\", "
          "\"note\": \"Einstieg nach Signal {}\"}}{}\n",
          i, i % 12 + 1, i % 28 + 1, i % 24, i % 60, i % 2 ? "short" : "long", 0.001 * (i % 97 + 1),
          60000 + i * 0.25, i, i + 1 < 5000 ? "," : "");
    return out + "]\n";
  }();
  return text;
}

void BM_DomParseHistory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(history_text()));
  state.counters["bytes"] = static_cast<double>(history_text().size());
}
BENCHMARK(BM_DomParseHistory)->Unit(benchmark::kMillisecond);

void BM_ReadTradeHistoryText(benchmark::State& state) {
  for (auto _ : state) {
    auto entries = strict_json::read_document(history_text(), [](const nlohmann::json& v) {
      return strict_json::read_list(v, bot_handel::read_trade_entry);
    });
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ReadTradeHistoryText)->Unit(benchmark::kMillisecond);

}  // namespace
