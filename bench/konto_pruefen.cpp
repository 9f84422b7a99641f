// `konto_pruefen` for a new bot's account while 50 bots of other accounts are
// registered (one store read per bot for the same-sub-account check), against
// 50 raw libsecret lookups of the same entries, in the same run.
//
// The program runs itself inside a private session bus with an unlocked
// gnome-keyring and a throw-away HOME, so the user's keyring is never reached.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "db/database.hpp"
#include "modules/bot_einrichtung/konto_pruefung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/bench_keyring.hpp"
#include "support/temp_dir.hpp"

namespace {

using korvex::credential_store::write_credential;
constexpr int kBots = 50;

std::string address(int i) { return fmt::format("0x{:040x}", i + 1); }

struct Setup {
  korvex::test::TempDir dir;
  std::unique_ptr<korvex::AppState> state;
  std::vector<std::string> keys;

  Setup() {
    auto connection = korvex::db::open_database_file(dir / "korvex-core.db");
    if (!connection) throw std::runtime_error(connection.error());
    state = std::make_unique<korvex::AppState>(std::move(*connection));
    auto db = state->db.lock();
    (void)write_credential("hl_private_key__neu", "0x" + std::string(64, 'a'));
    (void)write_credential("hl_master_address__neu", "0x" + std::string(40, 'b'));
    (void)write_credential("hl_account_address__neu", "0x" + std::string(40, 'c'));
    (*db)->raw().exec("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('neu', 'Neu', 1)");
    for (int i = 0; i < kBots; ++i) {
      const std::string id = fmt::format("konto{}", i);
      (*db)->raw().exec(fmt::format("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('{0}', '{0}', {1})", id, i));
      (*db)->raw().exec(fmt::format(
          "INSERT INTO bot_instances (name, base_url, account_id, sort_order) VALUES ('bot{0}', 'https://h/b{0}', '{1}', {0})",
          i, id));
      keys.push_back("hl_account_address__" + id);
      (void)write_credential(keys.back(), address(i));
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_KontoPruefenWith50Bots(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto result = korvex::bot_einrichtung::konto_pruefen(*s.state, "neu", false);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_KontoPruefenWith50Bots)->Unit(benchmark::kMillisecond);

void BM_FiftyRawLookups(benchmark::State& state) {
  auto& s = setup();
  std::string why;
  SecretService* service = korvex::bench::open_secret_service(why);
  if (!service) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    if (const auto failed = korvex::bench::raw_lookups(service, s.keys); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  g_object_unref(service);
}
BENCHMARK(BM_FiftyRawLookups)->Unit(benchmark::kMillisecond);

}  // namespace
