// `credential_overview` (eleven presence reads through the credential store)
// against eleven raw libsecret lookups of the same items, alternated in one
// benchmark.
//
// The program runs itself inside a private session bus with an unlocked
// gnome-keyring and a throw-away HOME, so the user's keyring is never reached.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>

#include <string>
#include <vector>

#include "modules/credential_store/credential_store.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex::credential_store;

void BM_CredentialOverviewAgainstElevenRawLookups(benchmark::State& state) {
  // Half of the keys present, as on a machine that is partly set up.
  for (std::size_t i = 0; i < kPageWritableKeys.size(); ++i) {
    if (i % 2 == 0) (void)write_credential(kPageWritableKeys[i], "wert");
    else (void)delete_credential(kPageWritableKeys[i]);
  }
  std::string why;
  SecretService* service = korvex::bench::open_secret_service(why);
  if (!service) return state.SkipWithError(why.c_str());
  std::vector<std::string> keys;
  for (const auto key : kPageWritableKeys) keys.emplace_back(key);
  korvex::bench::alternate(
      state,
      [&] {
        auto overview = credential_overview();
        if (!overview || overview->size() != 11) state.SkipWithError("overview failed");
      },
      [&] {
        if (const auto failed = korvex::bench::raw_lookups(service, keys); !failed.empty())
          state.SkipWithError(failed.c_str());
      });
  g_object_unref(service);
}
BENCHMARK(BM_CredentialOverviewAgainstElevenRawLookups)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
