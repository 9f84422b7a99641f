#pragma once
// For benchmark programs that measure the credential store: the program runs
// itself again inside a private session bus with an unlocked gnome-keyring and
// a throw-away HOME (before main, by including this header), so the user's
// keyring is never reached; and the raw libsecret lookup the measurements
// compare against.
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::bench {

inline constexpr const char* kInsidePrivateKeyringMarker = "KORVEX_BENCH_PRIVATE_KEYRING";

// Before main: start again under dbus-run-session unless already there.
inline const bool kInsidePrivateKeyring = [] {
  if (std::getenv(kInsidePrivateKeyringMarker)) return true;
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
  ::setenv(kInsidePrivateKeyringMarker, "1", 1);
  ::execvp(raw[0], raw.data());
  std::_Exit(127);  // dbus-run-session missing: nothing to measure against
}();

// The session's Secret Service, or nullptr with the reason in `why`.
inline SecretService* open_secret_service(std::string& why) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) why = error ? error->message : "no Secret Service";
  if (error) g_error_free(error);
  return service;
}

// One plain libsecret lookup per key on an open service connection, the way
// any client would ask; the error text of the first failure, or empty.
inline std::string raw_lookups(SecretService* service, const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    GError* error = nullptr;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("korvex-core-b"));
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(k.c_str()));
    SecretValue* value = secret_service_lookup_sync(service, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (value) secret_value_unref(value);
    if (error) {
      std::string text = error->message;
      g_error_free(error);
      return text;
    }
  }
  return {};
}

}  // namespace korvex::bench
