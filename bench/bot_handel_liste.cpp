// The trade listing and the closed-trade evaluation on 100,000 fills over
// three accounts and three years plus 20,000 funding payments.
// `BM_ListeGegenRohesLesen`: `bot_handel_liste` up to its answer text against
// the listing's two statements (fills, funding per day) read with the sqlite3
// C API and written as JSON, alternated in one run; goal ≤ 1.5× (ratio_min and
// ratio_median of the pairs). Argument 0: all years; 1: the newest year, as
// the history view asks first. The evaluation against a raw read of its
// statement's columns (goal ≤ 2×); and the trade-history reader on a
// 5,000-trade text against nlohmann's DOM parse of it (goal ≤ 3×).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <memory>

#include "modules/bot_handel/handel_auswerten.hpp"
#include "modules/bot_handel/handel_liste.hpp"
#include "modules/bot_handel/trade_history.hpp"
#include "app/strict_json.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"
#include "support/trade_rows.hpp"

namespace {

using namespace korvex;

constexpr int kFills = 100'000;
constexpr int kFunding = 20'000;

// One database shared by all benchmarks here that ask for it, filled on the first call and kept
// until the program ends. They only read from it; a benchmark that changed rows would alter the
// input of those after it.
test::TestApp& app() {
  static const auto made = [] {
    auto t = std::make_unique<test::TestApp>();
    auto db = t->app.state()->db.lock();
    auto& c = **db;
    c.raw().exec("BEGIN");
    const std::int64_t start = test::utc_ms(2024, 1, 1);
    // 1,096 days, or 94,694,400,000 ms. Divided by 100,000 this puts a fill every 946,944 ms,
    // about 16 minutes, and a funding payment every 4,734,720 ms. The last row of each kind still
    // falls in 2026.
    const std::int64_t span = test::utc_ms(2027, 1, 1) - start;
    for (int i = 0; i < kFills; ++i) {
      const int konto = i % 3;
      const int n = i / 3;  // this account's fill number
      // Within an account buys and sells alternate: a buy goes from 0.0 to 0.015, the next sell
      // starts at 0.015 and closes it. Example: i = 7 is konto-1 with n = 2, a buy; i = 10 is its
      // sell with n = 3.
      const bool kauf = n % 2 == 0;
      // Only sells carry a profit, from -1.11 to 1.11 in steps of 0.37; n = 1 gives "-0.7400". The
      // HYPE fee falls on each 50th fill of an account, which is always a buy because 50 is even.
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
    // The guard db is released after the pointer has been handed over. Moving the pointer leaves
    // the TestApp at its address, so the guard's reference stays valid.
    return t;
  }();
  return *made;
}

// Plain JSON string writing for the baseline: quote, backslash and control
// characters escaped, every other byte as it is.
void roh_text(std::string& out, const unsigned char* text, int bytes) {
  out += '"';
  // A NULL column arrives as a null pointer with length 0, so the loop never touches it and an
  // empty string is written.
  for (int i = 0; i < bytes; ++i) {
    // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and be
    // escaped as control characters.
    const unsigned char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Serves integers and doubles alike. to_chars writes the shortest text that reads back to the same
// double, at most 24 characters, so 32 bytes suffice. It adds no terminator, hence the append by
// length.
void roh_zahl(std::string& out, auto value) {
  std::array<char, 32> buffer;
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// The raw side: the listing's two statements stepped with the C API and their
// rows written as JSON objects with the same members.
class RohesLesen {
 public:
  explicit RohesLesen(sqlite3* db) {
    const std::string fills = bot_handel::mit_jahr_bedingung(bot_handel::AUSFUEHRUNGEN_ZEILEN);
    const std::string tage = bot_handel::mit_jahr_bedingung(bot_handel::FINANZIERUNG_TAGE);
    if (sqlite3_prepare_v2(db, fills.c_str(), -1, &fills_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, tage.c_str(), -1, &tage_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~RohesLesen() {
    sqlite3_finalize(fills_);
    sqlite3_finalize(tage_);
  }
  // A copy would finalize the same two statements a second time.
  RohesLesen(const RohesLesen&) = delete;
  RohesLesen& operator=(const RohesLesen&) = delete;

  // The caller must hold the database lock, since both statements run on the shared connection.
  // They are kept between calls, so preparing them is not part of the measured time.
  std::string lesen(int jahr) {
    // The names follow the column order of the statements, and the loops pick the type by
    // position: zeit (0) and oid (11) are integers, the rest text. A changed column order has to
    // be carried over to the names and to these positions.
    static constexpr const char* kFill[] = {"zeit",  "konto",   "coin",             "seite",  "richtung", "preis",
                                            "menge", "gebuehr", "gebuehr_waehrung", "gewinn", "hash",     "oid"};
    static constexpr const char* kTag[] = {"tag", "konto", "coin", "betrag", "zahlungen"};
    std::string out = "{\"trades\":[";
    sqlite3_bind_int(fills_, 1, jahr);
    for (bool erste = true; sqlite3_step(fills_) == SQLITE_ROW; erste = false) {
      out += erste ? "{" : ",{";
      for (int i = 0; i < 12; ++i) {
        out += i == 0 ? "\"" : ",\"";
        out += kFill[i];
        out += "\":";
        if (i == 0 || i == 11) roh_zahl(out, sqlite3_column_int64(fills_, i));
        else roh_text(out, sqlite3_column_text(fills_, i), sqlite3_column_bytes(fills_, i));
      }
      out += '}';
    }
    // Needed before the next call can bind another year, because SQLite rejects bindings on a
    // stepped statement. It also ends the read that the statement holds open.
    sqlite3_reset(fills_);
    out += "],\"finanzierung\":[";
    sqlite3_bind_int(tage_, 1, jahr);
    for (bool erste = true; sqlite3_step(tage_) == SQLITE_ROW; erste = false) {
      out += erste ? "{" : ",{";
      for (int i = 0; i < 5; ++i) {
        out += i == 0 ? "\"" : ",\"";
        out += kTag[i];
        out += "\":";
        // betrag is written as a double and zahlungen as an integer; the other three columns are
        // text.
        if (i == 3) roh_zahl(out, sqlite3_column_double(tage_, i));
        else if (i == 4) roh_zahl(out, sqlite3_column_int64(tage_, i));
        else roh_text(out, sqlite3_column_text(tage_, i), sqlite3_column_bytes(tage_, i));
      }
      out += '}';
    }
    sqlite3_reset(tage_);
    return out + "]}";
  }

 private:
  sqlite3_stmt* fills_ = nullptr;
  sqlite3_stmt* tage_ = nullptr;
};

void BM_ListeGegenRohesLesen(benchmark::State& state) {
  auto& t = app();
  auto& app_state = *t.app.state();
  // For the product, 0 asks for all years and an empty value leaves the choice of the newest year
  // to the listing. The raw side cannot choose, so it gets 2026, the last year with seeded rows.
  const std::optional<std::int32_t> jahr = state.range(0) == 0 ? std::optional<std::int32_t>(0) : std::nullopt;
  const int roh_jahr = state.range(0) == 0 ? 0 : 2026;
  std::unique_ptr<RohesLesen> roh;
  {
    // The lock covers only the preparing. It must be free before the rounds, where the raw side
    // takes it again itself.
    auto db = app_state.db.lock();
    roh = std::make_unique<RohesLesen>((*db)->raw().getHandle());
  }
  std::size_t produkt_bytes = 0, roh_bytes = 0;
  bench::alternate(
      state,
      [&] {
        auto text = bot_handel::bot_handel_liste(app_state, jahr, std::nullopt);
        if (!text) return state.SkipWithError(text.error().c_str());
        produkt_bytes = text->text.size();
        benchmark::DoNotOptimize(text);
      },
      [&] {
        // Taken inside the measured part, so the cost of the lock counts for the raw side too.
        auto db = app_state.db.lock();
        const std::string text = roh->lesen(roh_jahr);
        roh_bytes = text.size();
        benchmark::DoNotOptimize(text);
      });
  // Both sizes are those of the last round; sizes far apart would show that the two sides did not
  // write comparable answers.
  state.counters["answer_bytes"] = static_cast<double>(produkt_bytes);
  state.counters["raw_bytes"] = static_cast<double>(roh_bytes);
}
BENCHMARK(BM_ListeGegenRohesLesen)->Arg(0)->Arg(1)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawReadEvaluationColumns(benchmark::State& state) {
  auto& t = app();
  for (auto _ : state) {
    auto db = t.app.state()->db.lock();
    // Prepared anew in each iteration, so this baseline includes parsing the SQL. Each column is
    // copied into a string, and summing the lengths keeps the reads from being dropped.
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
    // The lock is taken within the timed loop, as in the raw read above. The two run as separate
    // benchmarks, so their ratio has to be formed from the two reported times.
    auto db = t.app.state()->db.lock();
    auto a = bot_handel::handel_auswerten(**db, 0, std::nullopt);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_HandelAuswerten)->Unit(benchmark::kMillisecond);

const std::string& history_text() {
  static const std::string text = [] {
    std::string out = "[\n";
    // Days stay at 28 or below so that each month is valid. Entry 100 gets 2026-05-17T04:40, size
    // 0.0040 and price 60025.00. The last entry gets no comma, which keeps the array valid JSON.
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
    // The callback receives the document as a nlohmann value and turns each list element into an
    // entry, so the extra cost over the plain parse lies in the checks and the conversion.
    auto entries = strict_json::read_document(history_text(), [](const nlohmann::json& v) {
      return strict_json::read_list(v, bot_handel::read_trade_entry);
    });
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ReadTradeHistoryText)->Unit(benchmark::kMillisecond);

}  // namespace
