#pragma once
// The script that puts the browser control panel on the trader's server: the
// page and its configuration, the login (a SHA-512-crypt hash made on the
// server), a rate limit, the fail2ban jail, and the checks from the server
// itself that the panel answers and the new login works. The password is
// never part of a command line: it reaches openssl and curl on their
// standard input, inside the script that SSH reads from its own.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::web_panel {

inline constexpr std::string_view kPasswortDatei = "/etc/nginx/korvex-panel.htpasswd";
inline constexpr std::string_view kOrtDatei = "/etc/nginx/korvex-bots.d/panel.conf";
inline constexpr std::string_view kBremseDatei = "/etc/nginx/conf.d/korvex-panel-bremse.conf";
inline constexpr std::string_view kSperreDatei = "/etc/fail2ban/jail.d/korvex-panel.conf";
inline constexpr std::string_view kRealm = "Korvex-Core Control";

inline constexpr std::string_view kBenutzerRegel =
    "Der Benutzername geht nicht: 1–32 Zeichen, nur Buchstaben, Ziffern, Punkt, Strich.";
inline constexpr std::string_view kPasswortRegel =
    "Das Passwort geht nicht: 10–64 Zeichen, ohne Leerzeichen und ohne Anführungszeichen.";

// 1 to 32 ASCII letters, digits, ".", "-" or "_".
bool benutzer_gueltig(std::string_view benutzer);

// 10 to 64 printable ASCII characters "!" to "~" without ", ', \ and `: it
// then travels in a quoted heredoc and a double-quoted curl setting as it is.
bool passwort_gueltig(std::string_view passwort);

// The language when it is exactly two letters a–z, else "de".
std::string panel_sprache(std::string_view sprache);

// The two panel locations: "/panel" redirects, "/panel/" behind the login.
std::string panel_orte_bauen();

// The panel's rate-limit zone (30 requests a minute per address).
std::string panel_bremse_bauen();

// The jail: five failed logins within an hour ban the address for an hour.
std::string panel_sperre_bauen();

// The fail2ban fragment: installs fail2ban when missing, then writes the jail
// and reloads fail2ban; without fail2ban it prints "SPERRE_FEHLT" and the
// script goes on.
std::string sperre_skript_bauen();

// The whole script, or one of the two rule texts. No password keeps the
// server's password file (exit 11 when there is none).
std::expected<std::string, std::string> panelskript_bauen(std::string_view benutzer,
                                                          const std::optional<std::string>& passwort,
                                                          std::string_view sprache);

// The trader's text for a failed run (exit code and standard output).
std::string panel_fehlertext(std::int32_t exit_code, std::string_view ausgabe);

}  // namespace korvex::web_panel
