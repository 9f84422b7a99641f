#pragma once
// One application (data folder, database, key pair) whose key is authorised at
// a fresh sshd, with the SSH port seam pointed there (read on every call: the
// one made last in a process is the one SSH reaches).
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/sshd_fixture.hpp"

namespace korvex::test {

struct AppWithSshd {
  AppWithSshd() {
    KeyringSession::shared();
    if (!server_zugang::ensure_app_key(data.app)) throw std::runtime_error("Schlüsselpaar nicht erzeugt");
    sshd = std::make_unique<SshdServer>(std::vector<std::string>{server_zugang::read_app_public_key(data.app).value()});
    ::setenv("KORVEX_SSH_PORT", std::to_string(sshd->port()).c_str(), 1);
  }

  App& app() { return data.app; }

  // Writes a credential, or removes it for nullopt.
  static bool store(const std::string& key, const std::optional<std::string>& value) {
    return value ? credential_store::write_credential(key, *value).has_value()
                 : credential_store::delete_credential(key).has_value();
  }

  TestApp data;
  std::unique_ptr<SshdServer> sshd;
};

}  // namespace korvex::test
