#pragma once
// The server preparation script: system packages, the bots' shared Python
// environment, the watcher, the bots' HTTPS site (an included foreign one or
// our own with a self-signed certificate), the Let's Encrypt certificate step
// and the fingerprint of what port 443 presents. The watcher fragment is
// also pasted into the install and update scripts.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::server_skripte {

inline constexpr std::string_view kSnippetOrdner = "/etc/nginx/korvex-bots.d";

// What the certificate function asks Let's Encrypt for: the server's name in
// the ACME and side sites, and certbot's name options.
struct ZertifikatZiel {
  std::string host;
  std::string art;  // "-d NAME" or "--preferred-profile shortlived --ip-address ADDRESS"
};

// A dotted IPv4 address or a plain domain name; none for no host, an
// unusable one, IPv6 or anything certbot's options or nginx's server_name
// could misread (blanks, underscores, a leading "-").
std::optional<ZertifikatZiel> zertifikat_ziel(const std::expected<std::string, std::string>& server_host);

// The script for the stored server host (a missing host only drops the
// certificate step to its one-line form), and the same for a host result
// the caller already has.
std::expected<std::string, std::string> vorbereitungsskript_bauen();
std::expected<std::string, std::string> vorbereitungsskript_bauen(const std::expected<std::string, std::string>& server_host);

// Uploads watcher, texts and exchange translator with the watcher units, and
// the weekly check's units; two if-blocks that report with SCHRITT/FEHLER
// lines and never end the surrounding script.
std::expected<std::string, std::string> waechterskript_bauen();

}  // namespace korvex::server_skripte
