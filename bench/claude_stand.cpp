// The status record over 20 bots and 5 accounts: the database part in one
// lock hold against the same statements run raw in one hold (the credential
// reads of the account list timed apart, as are the reads before the lock);
// and the overview with 10 fake bots against 1, asked one after the other by
// design (the counter `ratio` is ten bots over one).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <memory>
#include <string>

#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/claude_stand/app_stand.hpp"
#include "modules/claude_stand/uebersicht.hpp"
#include "modules/credential_store/accounts.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace {

using namespace korvex;
constexpr int kAccounts = 5;
constexpr int kBots = 20;

// Holds the database lock to the end of the function, so the credential writes below run under it
// too. Account 0 is "main", which gets credentials here but no row.
void seed(AppState& state) {
  auto db = state.db.lock();
  auto& raw = (*db)->raw();
  // Starts at 1 because index 0 stands for "main"; with five accounts this adds konto_1 to
  // konto_4.
  for (int i = 1; i < kAccounts; ++i)
    raw.exec("INSERT OR IGNORE INTO hl_accounts (id, name, sort_order, api_valid_until) VALUES ('konto_" +
             std::to_string(i) + "', 'Konto', " + std::to_string(i) + ", '2099-01-01')");
  // The settings keys carry the loop number, not the id the insert hands out, and raw_statements
  // builds its keys from the same numbers 1 to 20.
  for (int i = 1; i <= kBots; ++i) {
    const auto n = std::to_string(i);
    raw.exec("INSERT INTO bot_instances (name, base_url, account_id, signal_symbol, signal_timeframe) VALUES ('Bot " + n +
             "', 'https://127.0.0.1:1/b" + n + "', 'konto_" + std::to_string(i % kAccounts) + "', 'BTCUSDT', '60')");
    raw.exec("INSERT INTO app_settings (key, value) VALUES ('bot_" + n + "_gestartet', 'ja'), ('alarm_" + n +
             "_LONG', 'ja'), ('alarm_" + n + "_SHORT', 'nein')");
  }
  raw.exec(R"(INSERT INTO app_settings (key, value) VALUES ('optuna_last_report', '{"bericht":{"symbol":"ETH","timeframe":"1h"}}'))");
  // Three entries for each of five accounts, 15 writes in all, which the account list later has to
  // look up.
  for (int i = 0; i < kAccounts; ++i)
    for (const char* key : {"hl_private_key", "hl_master_address", "hl_account_address"})
      (void)credential_store::write_credential(
          credential_store::account_key(key, i == 0 ? "main" : "konto_" + std::to_string(i)), "0xabc");
}

// The same statements, each prepared afresh and stepped raw.
std::uint64_t raw_statements(db::Connection& connection) {
  auto& raw = connection.raw();
  // Adds up column type codes, so each row is touched without converting its value, and the caller
  // gets a result that keeps the work from being optimised away.
  std::uint64_t sum = 0;
  // Compiles the text anew on every call and steps until no row is left; a key without a row
  // simply adds nothing.
  auto one = [&](const std::string& sql) {
    SQLite::Statement query(raw, sql);
    while (query.executeStep()) sum += static_cast<std::uint64_t>(query.getColumn(0).getType());
  };
  one("SELECT value FROM app_settings WHERE key = 'language'");
  one(std::string(claude_stand::kBenutzteKonten));
  one("SELECT id, name, sort_order, api_valid_until, testnet FROM hl_accounts ORDER BY sort_order, id");
  for (const char* key : {"server_verbunden", "server_vorbereitet", "server_ipv4", "waechter_aktiv", "engine_bereit",
                          "web_panel_eingerichtet"})
    one(std::string("SELECT value FROM app_settings WHERE key = '") + key + "'");
  for (auto sql : {claude_stand::kAnzahlBots, claude_stand::kAnzahlBotsMitSignal, claude_stand::kAnzahlBotsMitKonto,
                   claude_stand::kAnzahlAnalysen})
    one(std::string(sql));
  one(std::string(claude_stand::kBotFortschritt));
  for (int i = 1; i <= kBots; ++i)
    for (const char* suffix : {"_gestartet", "_LONG", "_SHORT"}) {
      // The character after the underscore picks the prefix: for bot 7, "_gestartet" gives
      // bot_7_gestartet, while "_LONG" gives alarm_7_LONG.
      const std::string key = suffix[1] == 'g' ? "bot_" + std::to_string(i) + suffix : "alarm_" + std::to_string(i) + suffix;
      one("SELECT value FROM app_settings WHERE key = '" + key + "'");
    }
  one("SELECT value FROM app_settings WHERE key = 'optuna_last_report'");
  return sum;
}

void BM_CollectStandDatabaseAgainstRaw(benchmark::State& state) {
  test::TestApp t;
  auto& app_state = *t.app.state();
  seed(app_state);
  // Read once, so both measurements below work with the same day and its lookup stays out of the
  // timed parts.
  const auto today = credential_store::local_today();
  double credential_seconds = 0;
  // Must come before the counters below, which read product_us and baseline_us from the state.
  korvex::bench::alternate(
      state,
      [&] {
        // The account list's credential lookups (Secret Service calls) run
        // under the lock as well: measured on their own below, and the ratio
        // without them printed beside the whole one.
        auto db = app_state.db.lock();
        claude_stand::AppStand stand;
        claude_stand::read_database_stand(**db, stand, today);
        benchmark::DoNotOptimize(stand);
      },
      [&] {
        // The lock is taken inside the timed part on both sides, so its cost weighs on both alike.
        auto db = app_state.db.lock();
        benchmark::DoNotOptimize(raw_statements(**db));
      });
  for (int i = 0; i < 5; ++i) {
    credential_seconds += korvex::bench::seconds([&] {
      auto db = app_state.db.lock();
      benchmark::DoNotOptimize(credential_store::list_accounts(**db, today));
    });
  }
  // Mean of the five runs, turned from seconds into microseconds: 0.01 s in total gives 2000.
  state.counters["account_list_us"] = credential_seconds / 5 * 1e6;
  const double ohne = static_cast<double>(state.counters["product_us"]) - static_cast<double>(state.counters["account_list_us"]);
  // The two times come from separate runs, so the difference can fall below zero and is then cut
  // to 0; the tiny floor prevents a division by zero. With 900 for the product, 600 for the list
  // and 200 for the baseline, the result is 1.5.
  state.counters["ratio_without_account_list"] =
      std::max(ohne, 0.0) / std::max(static_cast<double>(state.counters["baseline_us"]), 1e-9);
  state.counters["before_lock_us"] = korvex::bench::seconds([&] {
    benchmark::DoNotOptimize(claude_stand::read_geheimnis_stand(t.app));
  }) * 1e6;
}
BENCHMARK(BM_CollectStandDatabaseAgainstRaw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Fake bots behind one certificate, each on a slug of its own.
struct Flotte {
  explicit Flotte(int bots) {
    (void)credential_store::write_credential("vps_control_secret", "bench-steuer");
    made = maker.self_signed("bench");
    // Needs the certificate files from the step before, and its base address is the key for the
    // pin stored next.
    fake = std::make_unique<test::FakeBot>("bot-0", "bench-steuer", made.files);
    (void)vps_client::store_tls_pin(fake->base_url(), made.sha256);
    auto db = app.app.state()->db.lock();
    for (int i = 0; i < bots; ++i) {
      // The first bot uses the server's own address, so a fleet of one adds no slug.
      const auto url = i == 0 ? fake->base_url() : fake->add_slug("bot-" + std::to_string(i));
      fake->set_status(i == 0 ? "bot-0" : "bot-" + std::to_string(i), R"({"running":true,"zirpel":{"angemeldet":true}})");
      (*db)->raw().exec("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('B" + std::to_string(i) +
                        "', '" + url + "', 'main')");
    }
  }
  // The order of the members matters: the maker is built from this directory's path, and
  // destruction runs backwards, so the app goes before the fake it talks to and the directory goes
  // last.
  test::TempDir dir;
  test::CertificateMaker maker{dir.path()};
  test::MadeCertificate made;
  std::unique_ptr<test::FakeBot> fake;
  test::TestApp app;
};

void BM_UebersichtTenBotsAgainstOne(benchmark::State& state) {
  Flotte zehn(10);
  Flotte eins(1);
  // Every call is a minute later, so every call asks the bots.
  auto uhr = [] {
    // Returns the value before adding: 1000000, then 1000060. The shared pointer lets copies of
    // one clock advance together, while each call of uhr starts a separate one.
    auto now = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    return [now] { return now->fetch_add(60); };
  };
  claude_stand::AlarmAbgleich abgleich_zehn{uhr()};
  claude_stand::AlarmAbgleich abgleich_eins{uhr()};
  korvex::bench::alternate(
      state, [&] { benchmark::DoNotOptimize(claude_stand::uebersicht_stand(zehn.app.app, abgleich_zehn)); },
      [&] { benchmark::DoNotOptimize(claude_stand::uebersicht_stand(eins.app.app, abgleich_eins)); });
  // Bots that were never asked would make the overview look fast, so too few requests over the
  // whole run turn the result into an error.
  if (zehn.fake->service().total_hits() < 10) state.SkipWithError("the ten bots were not asked");
}
BENCHMARK(BM_UebersichtTenBotsAgainstOne)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
