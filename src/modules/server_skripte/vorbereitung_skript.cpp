#include "modules/server_skripte/vorbereitung_skript.hpp"

#include <arpa/inet.h>

#include <array>
#include <utility>
#include <vector>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/skript_text.hpp"
#include "modules/server_zugang/server_zugang.hpp"

namespace korvex::server_skripte {
namespace {

constexpr std::string_view kEinzeiler =
    "korvex_zertifikat() { echo \"SCHRITT Zertifikat: keine Server-Adresse, es bleibt beim eigenen Zertifikat\"; }\n";

// Without a server name the connection sees the default HTTPS site's certificate.
constexpr std::string_view kAbdruck =
    "abdruck=$(echo | timeout 10 openssl s_client -connect 127.0.0.1:443 2>/dev/null | "
    "openssl x509 -noout -fingerprint -sha256 2>/dev/null | sed 's/.*=//' || true)\n"
    "echo \"TLSABDRUCK $abdruck\"\n";

// Removes at most one newline, so a unit text put in the place of an inline placeholder brings no
// line break of its own at the end.
std::string ohne_letzten_umbruch(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

using Uploads = std::vector<std::pair<std::string, std::string>>;

// Each file as an upload fragment, mode 644, one after the other.
std::expected<std::string, std::string> alle_hochladen(const Uploads& dateien) {
  std::string text;
  for (const auto& [pfad, inhalt] : dateien) {
    auto upload = datei_hochladen(pfad, inhalt, "644");
    // The first file that cannot be embedded ends the loop, and the fragments collected so far are
    // dropped.
    if (!upload) return std::unexpected(upload.error());
    text += *upload;
  }
  return text;
}

std::string zertifikat_funktion(const std::optional<ZertifikatZiel>& ziel) {
  if (!ziel) return std::string(kEinzeiler);
  std::string text(getragen("server/zertifikat.sh"));
  // The unit texts go in before host and options, so the two later replacements run over the units
  // as well.
  ersetzen(text, "__DIENST__", ohne_letzten_umbruch(zertifikat_dienst_bauen()));
  ersetzen(text, "__TIMER__", ohne_letzten_umbruch(zertifikat_timer_bauen()));
  ersetzen(text, "__HOST__", ziel->host);
  ersetzen(text, "__ART__", ziel->art);
  return text;
}

}  // namespace

std::optional<ZertifikatZiel> zertifikat_ziel(const std::expected<std::string, std::string>& server_host) {
  if (!server_host) return std::nullopt;
  const std::string& host = *server_host;
  // A DNS name has at most 253 characters. A leading "-" is refused because certbot would take the
  // value for an option.
  if (host.empty() || host.size() > 253 || host.front() == '-') return std::nullopt;
  // The colon is missing from this set, and that is what rules out IPv6 addresses here.
  for (char c : host)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return std::nullopt;
  std::array<unsigned char, 4> adresse{};
  if (::inet_pton(AF_INET, host.c_str(), adresse.data()) == 1)
    return ZertifikatZiel{host, "--preferred-profile shortlived --ip-address " + host};
  return ZertifikatZiel{host, "-d " + host};
}

std::expected<std::string, std::string> vorbereitungsskript_bauen() {
  return vorbereitungsskript_bauen(server_zugang::validated_server_host());
}

std::expected<std::string, std::string> vorbereitungsskript_bauen(const std::expected<std::string, std::string>& server_host) {
  auto anforderungen = datei_hochladen(std::string(kBotOrdner) + "/requirements.txt", getragen("server/requirements.txt"), "644");
  if (!anforderungen) return std::unexpected(anforderungen.error());
  auto waechter = waechterskript_bauen();
  if (!waechter) return std::unexpected(waechter.error());

  std::string skript(getragen("server/vorbereitung.sh"));
  // The blocks go in first and the two short values last, so "__SNIPPETS__" and "__ENDE__" are
  // also filled in where an inserted block contains them. Moving the last two calls up would leave
  // such places unreplaced.
  zeile_ersetzen(skript, "__ZERTIFIKAT__", zertifikat_funktion(zertifikat_ziel(server_host)));
  zeile_ersetzen(skript, "__ANFORDERUNGEN__", *anforderungen);
  zeile_ersetzen(skript, "__WAECHTER__", *waechter);
  zeile_ersetzen(skript, "__ABDRUCK__", kAbdruck);
  ersetzen(skript, "__SNIPPETS__", kSnippetOrdner);
  ersetzen(skript, "__ENDE__", kEndeMarkierung);
  return skript;
}

std::expected<std::string, std::string> waechterskript_bauen() {
  const std::string ordner(kBotOrdner);
  const std::string dienste = "/etc/systemd/system/";
  // boerse.py beside texte.py: root imports only its own copies, never a bot's.
  const auto waechter = alle_hochladen({
      {ordner + "/waechter.py", std::string(getragen("server/waechter.py"))},
      {ordner + "/texte.py", std::string(getragen("server/texte.py"))},
      {ordner + "/boerse.py", std::string(getragen("server/boerse.py"))},
      {dienste + "korvex-waechter.service", waechter_dienst_bauen()},
      {dienste + "korvex-waechter.timer", waechter_timer_bauen()},
  });
  // The optimiser of earlier versions ran on the server; its files become stubs, never deleted.
  const std::string engine = ordner + "/engine";
  // These fragments are pasted inside the `if [ -d … ]` below, so the stubs are written only where
  // the engine folder already exists; a server without it gets no new folder or files.
  const auto stummel = alle_hochladen({
      {engine + "/optimizer.py", "# entfernt: Rechnung auf dem Server von Korvex-Core\n"},
      {engine + "/optimizer.cpython-312-x86_64-linux-gnu.so", "# entfernt\n"},
      {engine + "/optimizer.cpython-313-x86_64-linux-gnu.so", "# entfernt\n"},
      {engine + "/optimizer.cpython-314-x86_64-linux-gnu.so", "# entfernt\n"},
  });
  const auto woche = alle_hochladen({
      {dienste + "korvex-woche.service", wochen_dienst_bauen()},
      {dienste + "korvex-woche.timer", wochen_timer_bauen()},
  });
  // The three results are checked only now, which is harmless because building them just produces
  // text; if several failed, the first in this order is reported.
  if (!waechter) return waechter;
  if (!stummel) return stummel;
  if (!woche) return woche;
  // Commands in the condition of an `if` do not trigger `set -e`, so a failure in either group
  // cannot end the script this is pasted into. Which message appears depends on the last command
  // of the group, the `systemctl` chain: exit code 0 prints the SCHRITT line, anything else the
  // FEHLER line.
  return "if {\n" + *waechter +
         "systemctl daemon-reload && systemctl enable --now korvex-waechter.timer >/dev/null 2>&1\n"
         "}; then\n"
         "  echo \"SCHRITT Wächter: prüft jede Minute die Bots\"\n"
         "else\n"
         "  echo \"FEHLER Wächter nicht eingeschaltet\"\n"
         "fi\n"
         "if {\n"
         "if [ -d " + engine + " ]; then\n" + *stummel + "fi\n" + *woche +
         "systemctl daemon-reload && systemctl enable --now korvex-woche.timer >/dev/null 2>&1\n"
         "}; then\n"
         "  echo \"SCHRITT Wochenprüfung: rechnet sonntags die Einstellung der Bots nach\"\n"
         "else\n"
         "  echo \"FEHLER Wochenprüfung nicht eingeschaltet\"\n"
         "fi\n";
}

}  // namespace korvex::server_skripte
