#pragma once
// The server root as a prepared server for pairing: the sshd's own host key
// where the system keeps it, and nginx serving a bot site on 127.0.0.1:443
// (a certificate of its own, no trusted issuer) that includes every ".conf"
// of /etc/nginx/korvex-bots.d. Only inside tests/server/fakeroot/run.
#include <stdexcept>
#include <string>

#include "support/fakeroot_server.hpp"

namespace korvex::test {

inline constexpr const char* kKopplungZertifikat = "/etc/nginx/korvex-test.pem";

inline void kopplung_server_einrichten() {
  const auto result = fakeroot_run(
      {"bash", "-ec",
       "cp /run/fakeroot/ssh_host_ed25519_key.pub /etc/ssh/ssh_host_ed25519_key.pub\n"
       "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
       "-addext subjectAltName=IP:127.0.0.1 -keyout /etc/nginx/korvex-test.key -out /etc/nginx/korvex-test.pem "
       "2>/dev/null\n"
       "mkdir -p /etc/nginx/korvex-bots.d\n"
       "cat >/etc/nginx/sites-enabled/korvex-bots <<'EOF'\n"
       "server {\n"
       "    listen 127.0.0.1:443 ssl;\n"
       "    server_name _;\n"
       "    ssl_certificate /etc/nginx/korvex-test.pem;\n"
       "    ssl_certificate_key /etc/nginx/korvex-test.key;\n"
       "    root /var/www/html;\n"
       "    include /etc/nginx/korvex-bots.d/*.conf;\n"
       "}\n"
       "EOF\n"
       "nginx -t 2>&1\n"
       "nginx -s reload\n"
       "fakeroot-warte 60 curl -sk -o /dev/null https://127.0.0.1/\n"},
      90000);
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
