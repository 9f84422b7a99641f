// `credential_overview` (eleven presence reads through the credential store)
// against eleven raw libsecret lookups of the same items, in the same run.
//
// The program runs itself inside a private session bus with an unlocked
// gnome-keyring and a throw-away HOME, so the user's keyring is never reached.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/credential_store/credential_store.hpp"

namespace {

constexpr const char* kInsideMarker = "KORVEX_BENCH_PRIVATE_KEYRING";

// Before main: start again under dbus-run-session unless already there.
const bool kInsidePrivateKeyring = [] {
  if (std::getenv(kInsideMarker)) return true;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  static const char* kScript = R"(
home=$(mktemp -d)
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/share"
mkdir -p -m700 "$XDG_RUNTIME_DIR"
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"; status=$?
rm -rf "$home"
exit $status
)";
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) std::_Exit(127);
  std::vector<std::string> argv = {"dbus-run-session", "--", "sh", "-c", kScript, "sh", self.string()};
  argv.insert(argv.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::setenv(kInsideMarker, "1", 1);
  ::execvp(raw[0], raw.data());
  std::_Exit(127);  // dbus-run-session missing: nothing to measure against
}();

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
  for (auto _ : state) {
    for (const auto key : korvex::credential_store::kPageWritableKeys) {
      const std::string k(key);
      GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
      g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("korvex-core-b"));
      g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(k.c_str()));
      SecretValue* value = secret_service_lookup_sync(service, nullptr, attributes, nullptr, &error);
      if (error) {
        state.SkipWithError(error->message);
        g_clear_error(&error);
      }
      benchmark::DoNotOptimize(value);
      if (value) secret_value_unref(value);
      g_hash_table_unref(attributes);
    }
  }
  g_object_unref(service);
}
BENCHMARK(BM_ElevenRawLookups)->Unit(benchmark::kMillisecond);

}  // namespace
