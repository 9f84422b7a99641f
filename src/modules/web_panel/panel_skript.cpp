/*
 * Puts together, as text, the shell script that sets up the browser panel behind nginx, and
 * translates that script's exit codes into messages for the trader. panelskript_bauen checks the
 * name and password first, then wraps the files as upload fragments and sets them, with the login
 * steps, into the markers of a template. The order matters: the fragments paste name and password
 * into shell text without escaping, so they rely on those checks. After the run, panel_fehlertext
 * reads the exit code and the printed markers.
 */
#include "modules/web_panel/panel_skript.hpp"

#include <fmt/format.h>

#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/skript_text.hpp"
#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::web_panel {
namespace {

// Fixed ranges keep the result independent of the locale and work for negative char values, which
// std::isalnum does not accept.
bool ascii_buchstabe_oder_ziffer(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Mode 644 lets every user on the server read the file, so no secret may go through here;
// passwort_schritt writes the password file itself.
std::expected<std::string, std::string> hochladen(std::string_view pfad, std::string_view inhalt) {
  return server_skripte::datei_hochladen(pfad, inhalt, "644");
}

// With a password: the hash made by openssl from its standard input, the
// file replaced through a ".neu" copy (nginx reads it at every request).
// Without one: the file on the server stays, and there must be one.
std::string passwort_schritt(std::string_view benutzer, const std::optional<std::string>& passwort) {
  // The test -s also fails for an empty file, so a password file without content counts as
  // missing.
  if (!passwort)
    return fmt::format(
        "if [ ! -s {0} ]; then\n"
        "  echo \"{1}\"\n"
        "  exit {2}\n"
        "fi\n",
        kPasswortDatei, skript_marker::kPasswortFehlt.text, *skript_marker::kPasswortFehlt.exit_code);
  // The quoted heredoc marker stops the shell from expanding "$" in the password. The umask keeps
  // the copy private from its creation; it is then opened to the www-data group, or to everyone
  // when the chown fails, because nginx must still be able to read it. The final mv within one
  // folder is a rename, so nginx sees either the old file or the complete new one.
  return fmt::format(
      "HASH=$(openssl passwd -6 -stdin <<'KORVEX_PW'\n"
      "{1}\n"
      "KORVEX_PW\n"
      ")\n"
      "umask 077\n"
      "printf '%s:%s\\n' '{0}' \"$HASH\" > {2}.neu\n"
      "if chown root:www-data {2}.neu 2>/dev/null; then\n"
      "  chmod 640 {2}.neu\n"
      "else\n"
      "  chmod 644 {2}.neu\n"
      "fi\n"
      "mv -f {2}.neu {2}\n",
      benutzer, *passwort, kPasswortDatei);
}

// Up to 20 tries of the new login; curl reads user and password as its configuration from standard input.
std::string anmeldung_pruefen(std::string_view benutzer, const std::optional<std::string>& passwort) {
  // The application does not know a kept password, so there is nothing to log in with.
  if (!passwort) return "";
  // Doubled braces are fmt's escape for single ones. The "|| true" keeps a failed curl from ending
  // a script that stops on errors. The pause is left out after the last try, so the waits add up
  // to at most 19 × 0.5 = 9.5 seconds. The last status is printed right behind the marker text,
  // where panel_fehlertext picks it up.
  return fmt::format(
      "anmelden() {{\n"
      "  curl -sk -K - -o /dev/null -w '%{{http_code}}' 'https://127.0.0.1/panel/' 2>/dev/null <<'KORVEX_CURL' || true\n"
      "user = \"{0}:{1}\"\n"
      "KORVEX_CURL\n"
      "}}\n"
      "antwort=000\n"
      "for versuch in $(seq 20); do\n"
      "  antwort=$(anmelden)\n"
      "  if [ \"$antwort\" = 200 ]; then break; fi\n"
      "  if [ \"$versuch\" -lt 20 ]; then sleep 0.5; fi\n"
      "done\n"
      "if [ \"$antwort\" != 200 ]; then\n"
      "  echo \"{2}$antwort\"\n"
      "  exit {3}\n"
      "fi\n",
      benutzer, *passwort, skript_marker::kAnmeldungGehtNicht.text, *skript_marker::kAnmeldungGehtNicht.exit_code);
}

}  // namespace

bool benutzer_gueltig(std::string_view benutzer) {
  // The allowed set leaves out ":", which separates name and hash in the password file and name
  // and password in curl's setting.
  if (benutzer.empty() || benutzer.size() > 32) return false;
  for (char c : benutzer)
    if (!ascii_buchstabe_oder_ziffer(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool passwort_gueltig(std::string_view passwort) {
  // The lower bound also protects the heredoc in passwort_schritt: its end marker KORVEX_PW has 9
  // characters, so no accepted password can equal that line and end it early. Bytes equal
  // characters here, because only ASCII passes.
  if (passwort.size() < 10 || passwort.size() > 64) return false;
  for (char c : passwort)
    if (c < '!' || c > '~' || c == '"' || c == '\'' || c == '\\' || c == '`') return false;
  return true;
}

std::string panel_sprache(std::string_view sprache) {
  // "en" is kept, while "EN" and "en-US" both fall back to "de".
  if (sprache.size() == 2 && sprache[0] >= 'a' && sprache[0] <= 'z' && sprache[1] >= 'a' && sprache[1] <= 'z')
    return std::string(sprache);
  return "de";
}

std::string panel_orte_bauen() {
  // The zone korvex_panel must be defined by panel_bremse_bauen's file, or nginx rejects this
  // configuration. "always" puts the no-store header on error answers too, such as the 401 before
  // the login.
  return fmt::format(
      "# Korvex·Core Control Panel (Browser) — von der App angelegt\n"
      "location = /panel {{ return 301 /panel/; }}\n"
      "location /panel/ {{\n"
      "    limit_req zone=korvex_panel burst=10 nodelay;\n"
      "    alias /opt/korvex-bots/panel/;\n"
      "    index index.html;\n"
      "    auth_basic \"{}\";\n"
      "    auth_basic_user_file {};\n"
      "    add_header Cache-Control \"no-store\" always;\n"
      "}}\n",
      kRealm, kPasswortDatei);
}

std::string panel_bremse_bauen() {
  // nginx accepts limit_req_zone only at http level, so it cannot stand beside the locations and
  // needs its own file. 30r/m means one request every two seconds; the burst in the location
  // allows short peaks above that.
  return "# Korvex·Core: Mengenbremse für das Panel\n"
         "limit_req_zone $binary_remote_addr zone=korvex_panel:1m rate=30r/m;\n";
}

std::string panel_sperre_bauen() {
  // The filter finds failed logins in nginx's error log, so logpath must name the file nginx
  // writes them to. The times are in seconds.
  return "[korvex-panel]\n"
         "enabled = true\n"
         "port = http,https\n"
         "filter = nginx-http-auth\n"
         "logpath = /var/log/nginx/error.log\n"
         "backend = auto\n"
         "maxretry = 5\n"
         "findtime = 3600\n"
         "bantime = 3600\n";
}

std::string sperre_skript_bauen() {
  // The jail's text is fixed and never holds the end marker.
  const auto jail = hochladen(kSperreDatei, panel_sperre_bauen()).value();
  // The second "command -v" decides, not the result of apt-get, so a failed installation ends in
  // the marker line instead of stopping the script.
  return fmt::format(
      "if ! command -v fail2ban-client >/dev/null 2>&1; then\n"
      "  DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -q fail2ban >/dev/null 2>&1 || true\n"
      "fi\n"
      "if command -v fail2ban-client >/dev/null 2>&1; then\n"
      "{0}"
      "  systemctl enable --now fail2ban >/dev/null 2>&1 || true\n"
      "  fail2ban-client reload >/dev/null 2>&1 || true\n"
      "else\n"
      "  echo \"{1}\"\n"
      "fi\n",
      jail, skript_marker::kSperreFehlt.text);
}

std::expected<std::string, std::string> panelskript_bauen(std::string_view benutzer,
                                                          const std::optional<std::string>& passwort,
                                                          std::string_view sprache) {
  if (!benutzer_gueltig(benutzer)) return std::unexpected(std::string(kBenutzerRegel));
  if (passwort && !passwort_gueltig(*passwort)) return std::unexpected(std::string(kPasswortRegel));

  // Each upload fragment can be refused, and its error is returned as it is; all must be checked
  // before they are dereferenced in the template step.
  auto seite = hochladen("/opt/korvex-bots/panel/index.html", server_skripte::getragen("server/panel/index.html"));
  if (!seite) return seite;
  auto sprach_datei = hochladen("/opt/korvex-bots/panel-sprache", panel_sprache(sprache));
  if (!sprach_datei) return sprach_datei;
  auto bremse = hochladen(kBremseDatei, panel_bremse_bauen());
  if (!bremse) return bremse;
  auto orte = hochladen(kOrtDatei, panel_orte_bauen());
  if (!orte) return orte;

  // Both login fragments get the same optional password. Without one, the first only demands an
  // existing file and the second is empty.
  const std::string vorbereitet = server_skripte::vorbereitung_pruefen(), konfig = server_skripte::panel_konfig_schritt(),
                    passwort_teil = passwort_schritt(benutzer, passwort), sperre = sperre_skript_bauen(),
                    anmeldung = anmeldung_pruefen(benutzer, passwort);
  return server_skripte::bloecke_einsetzen(server_skripte::getragen("server/panel_einrichtung.sh"),
                                           {{"__VORBEREITET__", vorbereitet},
                                            {"__SEITE__", *seite},
                                            {"__SPRACHE__", *sprach_datei},
                                            {"__PANEL_KONFIG__", konfig},
                                            {"__PASSWORT__", passwort_teil},
                                            {"__BREMSE__", *bremse},
                                            {"__ORTE__", *orte},
                                            {"__SPERRE__", sperre},
                                            {"__ANMELDUNG__", anmeldung}});
}

std::string panel_fehlertext(std::int32_t exit_code, std::string_view ausgabe) {
  using namespace skript_marker;
  // These numbers must agree with the exit codes in skript_marker and in the script template. For
  // 9 and 10 the HTTP status is read from the output: a marker followed by 401 gives "(Antwort
  // 401)".
  switch (exit_code) {
    case 4:
      return "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten).";
    case 5:
      return "Nginx hat den Eintrag für /panel abgelehnt; er ist wieder entfernt.";
    case 8:
      return "Unter /panel antwortet auf dem Server schon etwas anderes. Die App nimmt diesen Weg nicht weg.";
    case 9:
      return fmt::format("Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort {}).",
                         line_value(ausgabe, kWegAntwortetNicht.text));
    case 10:
      return fmt::format("Die Anmeldung an Korvex·Core Control klappt nicht (Antwort {}).",
                         line_value(ausgabe, kAnmeldungGehtNicht.text));
    case 11:
      return "Für Korvex·Core Control ist noch kein Passwort vergeben — bitte eines eintragen.";
    default:
      return fmt::format("Korvex·Core Control einrichten gescheitert (Code {}).", exit_code);
  }
}

}  // namespace korvex::web_panel
