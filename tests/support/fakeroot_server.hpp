#pragma once
// For tests that run inside the throw-away server root (tests/server/fakeroot/run):
// one application whose key is root's key at the root's sshd on 127.0.0.1:22,
// with that host key recorded, so `run_server_script` reaches the server
// exactly as it reaches a trader's (port 22, no port seam). Also small
// helpers to look at the server from inside.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "platform/process.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

inline std::string fakeroot_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("nicht lesbar: " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string fakeroot_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " fehlt: nur über tests/server/fakeroot/run starten");
  return value;
}

// A command on this side of the server root (curl, ss, systemctl …); stdout and code.
inline platform::ProcessResult fakeroot_run(const std::vector<std::string>& argv, std::uint64_t limit_ms = 60000) {
  auto result = platform::run_process({.argv = argv, .deadline = std::chrono::milliseconds(limit_ms)});
  if (!result) throw std::runtime_error(argv.front() + ": " + result.error());
  return *result;
}

// A fake Hyperliquid in the server root that every bot started by the
// systemctl shim reaches (the shim hands the FAKEROOT_* variables of the
// run's env file to its units); a bot asks it about the market as it starts.
inline void fakeroot_hyperliquid_starten() {
  const std::string fakes = std::string(KORVEX_SOURCE_DIR) + "/tests/server/fakes";
  const auto result = fakeroot_run(
      {"bash", "-ec",
       // /run starts as the host's: files a run outside a server root left
       // there would pass the wait below with the address of a fake long gone.
       "rm -f /run/hl.url /run/hl.url.neu /run/hl.auftrag\n"
       "touch /run/hl.frei\n"
       "setsid /usr/bin/python3 " + fakes + "/hl_dienst.py /run/hl.url /run/hl.auftrag /run/hl.frei "
       ">/run/hl.log 2>&1 </dev/null &\n"
       "fakeroot-warte 120 test -s /run/hl.url\n"
       "echo \"export FAKEROOT_HYPERLIQUID_URL=$(cat /run/hl.url)\" >>/run/fakeroot/env\n"},
      150000);
  if (result.exit_code != 0) throw std::runtime_error("Hyperliquid-Fake startet nicht: " + result.stderr_text);
}

struct FakerootServer {
  FakerootServer() {
    ::unsetenv("KORVEX_SSH_PORT");
    KeyringSession::shared();
    const std::string key_path = fakeroot_variable("FAKEROOT_SSH_KEY");
    if (auto stored = server_zugang::store_app_key_pair(data.app, fakeroot_read(key_path), fakeroot_read(key_path + ".pub"));
        !stored)
      throw std::runtime_error(stored.error());
    // "127.0.0.1 TYPE KEY": the host first, then the key text.
    const std::string line = fakeroot_read(fakeroot_variable("FAKEROOT_KNOWN_HOSTS"));
    const auto blank = line.find(' ');
    if (auto added = server_zugang::add_known_host(data.app, line.substr(0, blank), line.substr(blank + 1)); !added)
      throw std::runtime_error(added.error());
    if (auto saved = server_zugang::save_server_zugang(data.app, "127.0.0.1", "root"); !saved)
      throw std::runtime_error(saved.error());
  }

  // The script through the application's own runner; a runner error throws.
  ssh_eingebaut::ScriptOutput run(std::string_view script, std::uint64_t limit_seconds = 120) {
    auto output = ssh_eingebaut::run_server_script(data.app, script, limit_seconds);
    if (!output) throw std::runtime_error(output.error());
    return *output;
  }

  TestApp data;
};

}  // namespace korvex::test
