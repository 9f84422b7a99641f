// `hl_account_list` over 20 accounts (seven credential reads each, all under
// the database lock) against the 140 raw libsecret lookups of the same items,
// alternated in one benchmark. The list's counter `lock_ms_per_account` is
// how long the database lock is held per listed account.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>

#include <chrono>
#include <string>
#include <vector>

#include "modules/credential_store/accounts.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace {

using namespace korvex::credential_store;
constexpr int kAccounts = 20;

std::string account_id(int i) { return i == 0 ? "main" : "konto_" + std::to_string(i); }

// Twenty accounts, about half of their entries stored, as on a set-up machine.
void seed(korvex::AppState& state) {
  {
    auto db = state.db.lock();
    for (int i = 1; i < kAccounts; ++i)
      (*db)->raw().exec("INSERT OR IGNORE INTO hl_accounts (id, name, sort_order) VALUES ('" + account_id(i) +
                        "', 'Konto', " + std::to_string(i) + ")");
  }
  for (int i = 0; i < kAccounts; ++i)
    for (std::size_t k = 0; k < kAccountKeys.size(); ++k) {
      const auto key = account_key(kAccountKeys[k], account_id(i));
      if ((i + k) % 2 == 0) (void)write_credential(key, kAccountKeys[k] == "bx_boerse" ? "okx" : "wert");
      else (void)delete_credential(key);
    }
}

void BM_AccountList20(benchmark::State& state) {
  korvex::test::TestApp t;
  auto& app_state = *t.app.state();
  seed(app_state);
  const auto today = local_today();
  std::chrono::steady_clock::duration held{};
  for (auto _ : state) {
    auto db = app_state.db.lock();
    const auto start = std::chrono::steady_clock::now();
    auto items = list_accounts(**db, today);
    held += std::chrono::steady_clock::now() - start;
    if (!items || items->size() != kAccounts) {
      state.SkipWithError(items ? "wrong count" : items.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(items);
  }
  const double ms = std::chrono::duration<double, std::milli>(held).count();
  state.counters["lock_ms_per_account"] =
      state.iterations() ? ms / static_cast<double>(state.iterations()) / kAccounts : 0.0;
}
BENCHMARK(BM_AccountList20)->Unit(benchmark::kMillisecond);

// The same list through the page's command (lock taken inside) against the
// 140 raw lookups, alternated in one benchmark.
void BM_AccountListCommand20Against140RawLookups(benchmark::State& state) {
  korvex::test::TestApp t;
  auto& app_state = *t.app.state();
  seed(app_state);
  std::string why;
  SecretService* service = korvex::bench::open_secret_service(why);
  if (!service) return state.SkipWithError(why.c_str());
  std::vector<std::string> keys;
  for (int i = 0; i < kAccounts; ++i)
    for (const auto key : kAccountKeys) keys.push_back(account_key(key, account_id(i)));
  korvex::bench::alternate(
      state,
      [&] {
        auto items = hl_account_list(app_state, local_today());
        if (!items) state.SkipWithError(items.error().c_str());
      },
      [&] {
        if (const auto failed = korvex::bench::raw_lookups(service, keys); !failed.empty())
          state.SkipWithError(failed.c_str());
      });
  g_object_unref(service);
}
BENCHMARK(BM_AccountListCommand20Against140RawLookups)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
