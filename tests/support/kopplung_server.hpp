#pragma once
// The server root as a prepared server for pairing (see
// tests/server/fakeroot/kopplung_server). Only inside tests/server/fakeroot/run.
#include <stdexcept>
#include <string>

#include "support/fakeroot_server.hpp"

namespace korvex::test {

inline constexpr const char* kKopplungZertifikat = "/etc/nginx/korvex-test.pem";

inline void kopplung_server_einrichten() {
  const auto result =
      fakeroot_run({std::string(KORVEX_SOURCE_DIR) + "/tests/server/fakeroot/kopplung_server"}, 90000);
  if (result.exit_code != 0)
    throw std::runtime_error("Server für die Kopplung nicht bereit: " + result.stdout_text + result.stderr_text);
}

// 64 lower-case hex digits of the SHA-256 of the site's certificate (DER).
inline std::string kopplung_zertifikat_abdruck() {
  const auto result = fakeroot_run(
      {"bash", "-ec", std::string("openssl x509 -in ") + kKopplungZertifikat + " -outform DER | sha256sum | cut -c1-64"});
  if (result.exit_code != 0) throw std::runtime_error("openssl: " + result.stderr_text);
  return result.stdout_text.substr(0, 64);
}

}  // namespace korvex::test
