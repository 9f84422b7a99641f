// The trade import of 10,000 fills (five full pages of 2000 and the closing
// request) and 5,000 funding payments (ten pages of 500 and the closing
// request) from the fake Hyperliquid on loopback into a real database file.
// `BM_ImportGegenRohesEinlesen`: the import against the same requests sent
// with the same HTTP client, their replies parsed with nlohmann and their rows
// inserted with raw prepared statements, one transaction per page,
// alternated in one run; goal ≤ 1.5× (ratio_min/ratio_median of the pairs).
// `BM_ReImport` is the same run over rows already stored (0 new).
// `BM_AusfuehrungenSpeichern` against `BM_RawPageInsert`: one page of 2000
// fills stored; goal ≤ 3×.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "db/database.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "modules/bot_handel/handel_abholen.hpp"
#include "modules/bot_handel/handel_speichern.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace korvex;
using Json = nlohmann::ordered_json;
// Base of the generated times: fills lie 1 apart from here, funding payments 3,600,000 apart.
constexpr std::int64_t kT0 = 1'700'000'000'000;
// The first page brings 2000 fills and each of the next four 1999 new ones, because one fill is
// fetched twice at each page edge: 2000 + 7996 = 9996 distinct fills.
constexpr long kFills = 2000 + 4 * 1999;  // five full pages, the sixth request repeats the newest
// 500 + 4491 = 4991 distinct payments by the same count.
constexpr long kFunding = 500 + 9 * 499;  // ten full pages likewise

// Only time, oid and tid change with i, which keeps the fills distinct although they share one
// hash. Prices, sizes and fees are JSON strings, as raw_page needs them, while time, oid and tid
// are integers.
Json fill(std::int64_t i) {
  return {{"coin", "BTC"}, {"px", "64000.5"}, {"sz", "0.01"}, {"side", "B"}, {"time", kT0 + i},
          {"startPosition", "0.0"}, {"dir", "Open Long"}, {"closedPnl", "0.0"},
          {"hash", "0xa1669ed1bba1d5f1b9e70419b10b5a0201c2005a6f5a52f4b5d8b8d2d0b8f0a3"}, {"oid", 90'000'000 + i},
          {"crossed", true}, {"fee", "0.1519"}, {"tid", 500'000'000'000 + i}, {"feeToken", "USDC"}};
}

// Coin and amount follow from i: payment 3 is ETH with 0.0123, payment 4 is BTC with -0.0321. They
// sit inside the nested delta object, time and hash outside it.
Json payment(std::int64_t i) {
  return {{"time", kT0 + i * 3'600'000},
          {"hash", "0x0000000000000000000000000000000000000000000000000000000000000000"},
          {"delta",
           {{"type", "funding"}, {"coin", i % 2 ? "ETH" : "BTC"}, {"usdc", i % 3 ? "-0.0321" : "0.0123"},
            {"szi", "-1.0"}, {"fundingRate", "0.0000125"}, {"nSamples", nullptr}}}};
}

// Members are destroyed in reverse order, so the AppState with its database connection goes before
// the folder that holds the file.
struct Stage {
  test::TempDir dir;
  test::FakeHyperliquid hyperliquid;
  std::unique_ptr<AppState> state;
  bot_handel::AbholEinstellungen settings;
  std::vector<std::string> bodies;   // the requests of one run
  std::vector<std::string> replies;  // and their replies

  // The order matters: the credential, the history and the bot row must exist before the first
  // import, which records the requests to replay.
  Stage() {
    platform::init_http();
    (void)credential_store::write_credential("hl_account_address__main", "0xa4d099f300d348f14dbd7e77ae792065c2c27d82");
    std::vector<Json> history;
    for (long i = 0; i < kFills; ++i) history.push_back(fill(i));
    std::vector<Json> funding;
    for (long i = 0; i < kFunding; ++i) funding.push_back(payment(i));
    // Both lists are moved from and must not be used after this call.
    hyperliquid.set_history(std::move(history), std::move(funding));
    auto connection = db::open_database_file(dir / "k.db");
    state = std::make_unique<AppState>(std::move(*connection));
    // The account_id 'main' is the suffix of the credential key written above; it ties the bot to
    // that address.
    sql("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('BTC Bot', 'https://h/b', 'main')");
    settings.hyperliquid = hyperliquid::InfoTarget{hyperliquid.base_url(), hyperliquid.base_url()};
    // One run to learn the requests and replies the baseline works on.
    (void)bot_handel::HandelImport(*state, settings).run();
    // Runs after exactly one import, so the bodies are those of a single run, in the order they
    // were sent.
    for (const auto& r : hyperliquid.requests()) {
      bodies.push_back(r.body);
      replies.push_back(platform::HttpClient::create({})->send({"POST", hyperliquid.base_url() + "/info", r.body, {}})->body);
    }
    // Removes what the learning run stored, so that the first benchmark starts on empty tables.
    sql("DELETE FROM bot_handel; DELETE FROM bot_finanzierung;");
  }
  // Takes the database lock for this one text and gives it up on return.
  void sql(const std::string& text) {
    auto db = state->db.lock();
    (*db)->raw().exec(text);
  }
};

// Built on the first call, ahead of that benchmark's timing loop, then shared. Since the tables
// are shared too, each benchmark has to leave them empty for the next.
Stage& stage() {
  static Stage s;
  return s;
}

void BM_ReImport(benchmark::State& st) {
  auto& s = stage();
  (void)bot_handel::HandelImport(*s.state, s.settings).run();
  // Sums over the iterations; 0 at the end means that no run stored a new trade. A failed import
  // adds 1, so it shows in the counter as well.
  std::uint64_t stored = 0;
  for (auto _ : st) {
    auto answer = bot_handel::HandelImport(*s.state, s.settings).run();
    stored += answer ? (*answer)[0].neue_trades : 1;
  }
  st.counters["new_rows"] = static_cast<double>(stored);
  s.sql("DELETE FROM bot_handel; DELETE FROM bot_finanzierung;");
}
BENCHMARK(BM_ReImport)->Unit(benchmark::kMillisecond);

// Parse with nlohmann, then a plain prepared insert of the 16 columns.
void raw_page(sqlite3* db, sqlite3_stmt* insert, const Json& page) {
  // One transaction around the page spares a commit per row.
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  for (const auto& f : page) {
    const std::string roh = f.dump();
    // Throws if the key is missing or its value is not a string. SQLITE_TRANSIENT makes SQLite
    // take its own copy of the text.
    auto text = [&](int i, const char* key) {
      const std::string& v = f.at(key).get_ref<const std::string&>();
      sqlite3_bind_text(insert, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    sqlite3_bind_text(insert, 1, "main", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, "0x12ab…34cd", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, f.at("time").get<std::int64_t>());
    text(4, "coin");
    text(5, "side");
    text(6, "dir");
    text(7, "px");
    text(8, "sz");
    text(9, "fee");
    text(10, "feeToken");
    text(11, "closedPnl");
    text(12, "startPosition");
    text(13, "hash");
    sqlite3_bind_int64(insert, 14, f.at("oid").get<std::int64_t>());
    sqlite3_bind_int64(insert, 15, f.at("tid").get<std::int64_t>());
    sqlite3_bind_text(insert, 16, roh.data(), static_cast<int>(roh.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement must be reset before it can be bound and run again; the old bindings stay, but
    // the next row overwrites all 16.
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The parameter numbers are the indices raw_page binds. OR IGNORE skips a row that breaks a
// uniqueness rule of the table, so a repeated fill does not end the page.
constexpr const char* kRawInsert =
    "INSERT OR IGNORE INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, "
    "gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// Here usdc goes into betrag, szi into position and fundingRate into rate.
constexpr const char* kRawFundingInsert =
    "INSERT OR IGNORE INTO bot_finanzierung (konto, adresse, zeit, coin, betrag, position, rate, hash, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Parse with nlohmann, then a plain prepared insert of the 9 columns.
void raw_funding_page(sqlite3* db, sqlite3_stmt* insert, const Json& page) {
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  for (const auto& p : page) {
    const std::string roh = p.dump();
    const Json& delta = p.at("delta");
    // Takes the source object as well, because the hash lies on the payment itself and the other
    // texts in delta.
    auto text = [&](int i, const Json& from, const char* key) {
      const std::string& v = from.at(key).get_ref<const std::string&>();
      sqlite3_bind_text(insert, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    sqlite3_bind_text(insert, 1, "main", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, "0x12ab…34cd", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, p.at("time").get<std::int64_t>());
    text(4, delta, "coin");
    text(5, delta, "usdc");
    text(6, delta, "szi");
    text(7, delta, "fundingRate");
    text(8, p, "hash");
    sqlite3_bind_text(insert, 9, roh.data(), static_cast<int>(roh.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The import against fetching the same requests, parsing the replies and
// inserting their rows raw, in turn within every iteration.
void BM_ImportGegenRohesEinlesen(benchmark::State& st) {
  auto& s = stage();
  auto client = platform::HttpClient::create({});
  std::uint64_t stored = 0;
  bench::alternate(
      st,
      [&] {
        auto answer = bot_handel::HandelImport(*s.state, s.settings).run();
        // The stage has one account, so a good answer holds exactly one entry without an error.
        if (!answer || answer->size() != 1 || (*answer)[0].fehler) return st.SkipWithError("import failed");
        // Overwritten by each run: the counter shows the last import's new trades, not a sum.
        stored = (*answer)[0].neue_trades;
      },
      [&] {
        std::vector<std::string> replies;
        for (const auto& body : s.bodies) {
          auto reply = client->send({"POST", s.hyperliquid.base_url() + "/info", body, {}});
          if (!reply) return st.SkipWithError("fetch failed");
          replies.push_back(std::move(reply->body));
        }
        // Locked only after all replies are in, so the lock is not held across the network.
        auto db = s.state->db.lock();
        sqlite3_stmt* fills = nullptr;
        sqlite3_stmt* funding = nullptr;
        sqlite3_prepare_v2((*db)->handle(), kRawInsert, -1, &fills, nullptr);
        sqlite3_prepare_v2((*db)->handle(), kRawFundingInsert, -1, &funding, nullptr);
        for (std::size_t i = 0; i < replies.size(); ++i) {
          const Json page = Json::parse(replies[i]);
          // A reply that is not a list holds no rows to insert.
          if (!page.is_array()) continue;
          // The reply does not name its kind, so the request at the same index decides which table
          // it belongs to.
          if (s.bodies[i].find("userFunding") != std::string::npos) raw_funding_page((*db)->handle(), funding, page);
          else raw_page((*db)->handle(), fills, page);
        }
        sqlite3_finalize(fills);
        sqlite3_finalize(funding);
      },
      1, [&] { s.sql("DELETE FROM bot_handel; DELETE FROM bot_finanzierung;"); });
  st.counters["new_rows"] = static_cast<double>(stored);
}
BENCHMARK(BM_ImportGegenRohesEinlesen)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Built as parsed JSON before the timing loops, so neither store benchmark measures parsing.
Json one_page() {
  Json page = Json::array();
  for (long i = 0; i < 2000; ++i) page.push_back(fill(i));
  return page;
}

void BM_AusfuehrungenSpeichern(benchmark::State& st) {
  auto& s = stage();
  const Json page = one_page();
  for (auto _ : st) {
    auto db = s.state->db.lock();
    auto stored = bot_handel::ausfuehrungen_speichern(**db, "main", "0x12ab…34cd", page);
    // Fewer than 2000 new rows would mean that leftovers were met and less work was timed.
    if (!stored || stored->neu != 2000) {
      st.SkipWithError("store failed");
      break;
    }
    // Emptying the table is kept off the clock; without it the next iteration would meet rows
    // already stored.
    st.PauseTiming();
    (*db)->raw().exec("DELETE FROM bot_handel");
    st.ResumeTiming();
  }
}
BENCHMARK(BM_AusfuehrungenSpeichern)->Unit(benchmark::kMillisecond);

void BM_RawPageInsert(benchmark::State& st) {
  auto& s = stage();
  const Json page = one_page();
  for (auto _ : st) {
    auto db = s.state->db.lock();
    sqlite3_stmt* insert = nullptr;
    // Preparing and finalizing fall inside the measured time, once per page.
    sqlite3_prepare_v2((*db)->handle(), kRawInsert, -1, &insert, nullptr);
    raw_page((*db)->handle(), insert, page);
    sqlite3_finalize(insert);
    st.PauseTiming();
    (*db)->raw().exec("DELETE FROM bot_handel");
    st.ResumeTiming();
  }
}
BENCHMARK(BM_RawPageInsert)->Unit(benchmark::kMillisecond);

}  // namespace
