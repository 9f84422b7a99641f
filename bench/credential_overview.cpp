// `credential_overview` (eleven presence reads through the credential store)
// against eleven raw libsecret lookups of the same items, in the same run.
//
// The program runs itself inside a private session bus with an unlocked
// gnome-keyring and a throw-away HOME, so the user's keyring is never reached.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>

#include <string>
#include <vector>

#include "modules/credential_store/credential_store.hpp"
#include "support/bench_keyring.hpp"

namespace {

// Half of the keys present, as on a machine that is partly set up.
void seed() {
  using namespace korvex::credential_store;
  for (std::size_t i = 0; i < kPageWritableKeys.size(); ++i) {
    if (i % 2 == 0) (void)write_credential(kPageWritableKeys[i], "wert");
    else (void)delete_credential(kPageWritableKeys[i]);
  }
}

void BM_CredentialOverview(benchmark::State& state) {
  seed();
  for (auto _ : state) {
    auto overview = korvex::credential_store::credential_overview();
    if (!overview || overview->size() != 11) state.SkipWithError("overview failed");
    benchmark::DoNotOptimize(overview);
  }
}
BENCHMARK(BM_CredentialOverview)->Unit(benchmark::kMillisecond);

void BM_ElevenRawLookups(benchmark::State& state) {
  seed();
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    state.SkipWithError(error ? error->message : "no Secret Service");
    if (error) g_error_free(error);
    return;
  }
  std::vector<std::string> keys;
  for (const auto key : korvex::credential_store::kPageWritableKeys) keys.emplace_back(key);
  for (auto _ : state) {
    if (const auto failed = korvex::bench::raw_lookups(service, keys); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  g_object_unref(service);
}
BENCHMARK(BM_ElevenRawLookups)->Unit(benchmark::kMillisecond);

}  // namespace
