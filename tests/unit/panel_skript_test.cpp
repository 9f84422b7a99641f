// The control panel script as text: which users, passwords and languages the
// builder takes, where the password stands in the script (only inside the two
// heredocs that openssl and curl read), the files it writes, and the
// trader's text for every way a run can fail.
#include "modules/web_panel/panel_skript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/skript_marker/skript_marker.hpp"
#include "support/fehler_text.hpp"

namespace korvex::web_panel {
namespace {

// Sixteen characters, including ! and ~, the two ends of the printable ASCII range that passwords
// may use. It is distinctive enough to be searched for in the finished script.
constexpr std::string_view kGut = "Gutes!Passwort~1";
// The refusals as the trader reads them.
const std::string kBenutzerNein = "Der Benutzername geht nicht: 1–32 Zeichen, nur Buchstaben, Ziffern, Punkt, Strich.";
const std::string kPasswortNein = "Das Passwort geht nicht: 10–64 Zeichen, ohne Leerzeichen und ohne Anführungszeichen.";

// For tests that need a finished script: a refusal becomes an exception carrying the builder's
// text, so the test fails with the reason. Tests about refusals call panelskript_bauen directly.
std::string skript(std::string_view benutzer, const std::optional<std::string>& passwort,
                   std::string_view sprache = "de") {
  auto text = panelskript_bauen(benutzer, passwort, sprache);
  if (!text) throw std::runtime_error(text.error());
  return *text;
}

// Counts overlapping hits too, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
std::size_t vorkommen(std::string_view text, std::string_view teil) {
  std::size_t n = 0;
  for (auto at = text.find(teil); at != std::string_view::npos; at = text.find(teil, at + 1)) ++n;
  return n;
}

// Lengths 32 and 33 mark the upper bound. The name ends up inside single quotes in the shell
// script and before the colon of curl's user:password pair, so a quote or a colon would change
// what those lines mean. The trailing newline row makes sure the check covers the text to its very
// end.
TEST(PanelSkript, UserNameRules) {
  struct Fall {
    std::string benutzer;
    bool gilt;
  };
  const std::vector<Fall> faelle = {
      {std::string(32, 'a'), true},
      {"admin", true},
      {"A.b-c_9", true},
      {"x", true},
      {std::string(33, 'a'), false},
      {"", false},
      {"ad min", false},
      {"admin@host", false},
      {"admin:x", false},
      {"'admin'", false},
      {"ädmin", false},
      {"admin\n", false},
  };
  for (const auto& f : faelle) {
    const auto text = panelskript_bauen(f.benutzer, std::string(kGut), "de");
    // fehler_text gives an empty string for an accepted input, so one comparison covers both kinds
    // of row.
    EXPECT_EQ(test::fehler_text(text), f.gilt ? "" : kBenutzerNein) << "„" << f.benutzer << "“";
  }
}

// Both bounds are tested from each side: 9 and 10, 64 and 65 characters. Shell characters such as
// $ ; | & are accepted because the password stands in quoted heredocs, where the shell expands
// nothing. Double quote and backslash are refused; they have a meaning inside the quoted value
// that curl reads. In the DEL row the literal is split because the f that follows would otherwise
// be read as another hex digit.
TEST(PanelSkript, PasswordRules) {
  struct Fall {
    std::string passwort;
    bool gilt;
  };
  const std::vector<Fall> faelle = {
      {"abcdefghij", true},
      {std::string(64, 'x'), true},
      {"!!!!!!!!!!", true},
      {"~~~~~~~~~~", true},
      {"a$b(c)d;e|f&g<h>", true},
      {"abcdefghi", false},
      {std::string(65, 'x'), false},
      {"abcde fghij", false},
      {"abcde\"fghij", false},
      {"abcde'fghij", false},
      {"abcde\\fghij", false},
      {"abcde`fghij", false},
      {"abcde\tfghij", false},
      {"abcdeäfghij", false},
      {"abcde\x7f" "fghij", false},
  };
  for (const auto& f : faelle) {
    const auto text = panelskript_bauen("admin", f.passwort, "de");
    EXPECT_EQ(test::fehler_text(text), f.gilt ? "" : kPasswortNein) << "„" << f.passwort << "“";
  }
  // The user is checked first; no password needs no password rule.
  EXPECT_EQ(test::fehler_text(panelskript_bauen("a b", std::string("x"), "de")), kBenutzerNein);
  EXPECT_EQ(test::fehler_text(panelskript_bauen("admin", std::nullopt, "de")), "");
}

// An unusable language is no error: the panel falls back to German. "pt-BR" is not shortened to
// "pt", and "PT" is not lowered; both become "de".
TEST(PanelSkript, LanguageOfThePanel) {
  struct Fall {
    std::string sprache;
    std::string panel;
  };
  const std::vector<Fall> faelle = {{"pt", "pt"}, {"en", "en"},   {"zh", "zh"}, {"pt-BR", "de"},
                                    {"PT", "de"}, {"", "de"},     {"p", "de"},  {"ptx", "de"},
                                    {"p1", "de"}, {" pt", "de"}};
  for (const auto& f : faelle) {
    EXPECT_EQ(panel_sprache(f.sprache), f.panel) << f.sprache;
    // The search spans the whole block, so it also fixes the line break after the code, the
    // closing delimiter and the chmod that must follow directly.
    EXPECT_NE(skript("admin", std::nullopt, f.sprache)
                  .find("cat > '/opt/korvex-bots/panel-sprache' <<'KORVEX_DATEI_ENDE'\n" + f.panel +
                        "\nKORVEX_DATEI_ENDE\nchmod 644 '/opt/korvex-bots/panel-sprache'\n"),
              std::string::npos)
        << f.sprache;
  }
}

// The count and the two searches work together: with exactly two occurrences, and both heredocs
// found, the password cannot stand anywhere else. The quoted delimiters matter as well, since
// without them the shell would expand a $ inside the password.
TEST(PanelSkript, ThePasswordStandsOnlyInTheTwoHeredocs) {
  const std::string text = skript("trader", std::string(kGut));
  EXPECT_EQ(vorkommen(text, kGut), 2u);
  EXPECT_NE(text.find("HASH=$(openssl passwd -6 -stdin <<'KORVEX_PW'\n" + std::string(kGut) + "\nKORVEX_PW\n)\n"),
            std::string::npos);
  // The script runs under set -e, so without "|| true" a failing curl would end it before the
  // answer could be judged and reported.
  EXPECT_NE(text.find("<<'KORVEX_CURL' || true\nuser = \"trader:" + std::string(kGut) + "\"\nKORVEX_CURL\n"),
            std::string::npos);
  // Both readers take it from standard input, never from their arguments.
  EXPECT_NE(text.find("curl -sk -K - -o /dev/null"), std::string::npos);
  // The new hash goes to a side file that is then renamed over the real one, so nginx does not
  // meet a half-written password file.
  EXPECT_NE(text.find("printf '%s:%s\\n' 'trader' \"$HASH\" > /etc/nginx/korvex-panel.htpasswd.neu\n"),
            std::string::npos);
  EXPECT_NE(text.find("mv -f /etc/nginx/korvex-panel.htpasswd.neu /etc/nginx/korvex-panel.htpasswd\n"),
            std::string::npos);
  EXPECT_EQ(text.find("PASSWORT_FEHLT"), std::string::npos);

  // Without a password: the kept file must exist; no hash, no login check.
  const std::string ohne = skript("trader", std::nullopt);
  // -s asks for a file that exists and is not empty. Exit code 11 is the one panel_fehlertext
  // turns into the request to enter a password.
  EXPECT_NE(ohne.find("if [ ! -s /etc/nginx/korvex-panel.htpasswd ]; then\n  echo \"PASSWORT_FEHLT\"\n  exit 11\n"),
            std::string::npos);
  EXPECT_EQ(ohne.find("KORVEX_PW"), std::string::npos);
  EXPECT_EQ(ohne.find("KORVEX_CURL"), std::string::npos);
  EXPECT_EQ(ohne.find("htpasswd.neu"), std::string::npos);
}

// The order carries meaning. The limit zone and the panel location that uses it are both written
// before nginx -t checks them, and the reload comes after that check. If it fails, the location is
// removed and the script leaves with code 5, so the running server never loads the bad entry.
TEST(PanelSkript, StepsInTheirOrder) {
  const std::string text = skript("admin", std::string(kGut));
  ASSERT_TRUE(text.starts_with("set -e\n"));
  const std::vector<std::string> schritte = {
      "NICHT_VORBEREITET",
      "WEG_BELEGT",
      "chmod 755 /opt/korvex-bots/panel\n",
      "cat > '/opt/korvex-bots/panel/index.html'",
      "cat > '/opt/korvex-bots/panel-sprache'",
      "python3 - <<'KORVEX_PY'",
      "openssl passwd -6 -stdin",
      "cat > '/etc/nginx/conf.d/korvex-panel-bremse.conf'",
      "cat > '/etc/nginx/korvex-bots.d/panel.conf'",
      "if ! nginx -t >/dev/null 2>&1; then\n  rm -f /etc/nginx/korvex-bots.d/panel.conf\n  echo \"NGINX_FEHLER\"\n  exit 5\n",
      "systemctl reload nginx\n",
      "command -v fail2ban-client",
      "grep -qi 'Korvex-Core Control'",
      "echo \"WEG_ANTWORTET_NICHT $stand\"\n  exit 9\n",
      "KORVEX_CURL",
      "echo \"ANMELDUNG_GEHT_NICHT $antwort\"\n  exit 10\n",
      "echo \"FERTIG\"\n",
  };
  std::size_t ab = 0;
  for (const auto& s : schritte) {
    // Each search starts one character behind the start of the previous hit, so a step that exists
    // but stands too early is reported as missing.
    const auto at = text.find(s, ab);
    ASSERT_NE(at, std::string::npos) << "fehlt oder zu früh: " << s;
    ab = at + 1;
  }
  EXPECT_TRUE(text.ends_with("echo \"FERTIG\"\n"));
}

// The files depend on one another: the location names the zone korvex_panel that the second file
// defines, and its password file is the one the script renames into place. At 30 requests a minute
// an address earns one every two seconds, with ten more let through at once by the burst. Five
// failed logins within 3600 seconds bring a ban of the same length.
TEST(PanelSkript, ServerFiles) {
  EXPECT_EQ(panel_orte_bauen(),
            "# Korvex·Core Control Panel (Browser) — von der App angelegt\n"
            "location = /panel { return 301 /panel/; }\n"
            "location /panel/ {\n"
            "    limit_req zone=korvex_panel burst=10 nodelay;\n"
            "    alias /opt/korvex-bots/panel/;\n"
            "    index index.html;\n"
            "    auth_basic \"Korvex-Core Control\";\n"
            "    auth_basic_user_file /etc/nginx/korvex-panel.htpasswd;\n"
            "    add_header Cache-Control \"no-store\" always;\n"
            "}\n");
  EXPECT_EQ(panel_bremse_bauen(),
            "# Korvex·Core: Mengenbremse für das Panel\n"
            "limit_req_zone $binary_remote_addr zone=korvex_panel:1m rate=30r/m;\n");
  EXPECT_EQ(panel_sperre_bauen(),
            "[korvex-panel]\nenabled = true\nport = http,https\nfilter = nginx-http-auth\n"
            "logpath = /var/log/nginx/error.log\nbackend = auto\nmaxretry = 5\nfindtime = 3600\nbantime = 3600\n");
  const std::string sperre = sperre_skript_bauen();
  // "|| true" keeps a failed or timed-out installation from ending the whole script under set -e;
  // the SPERRE_FEHLT line is there to report it instead.
  EXPECT_NE(sperre.find("DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -q fail2ban >/dev/null 2>&1 "
                        "|| true\n"),
            std::string::npos);
  EXPECT_NE(sperre.find("cat > '/etc/fail2ban/jail.d/korvex-panel.conf' <<'KORVEX_DATEI_ENDE'\n" + panel_sperre_bauen()),
            std::string::npos);
  EXPECT_NE(sperre.find("  echo \"SPERRE_FEHLT\"\n"), std::string::npos);
  EXPECT_NE(skript("admin", std::nullopt).find(sperre), std::string::npos);
}

// The exit code chooses the text; the output merely supplies the status for codes 9 and 10. The
// first matching line counts, with blanks and the carriage return trimmed: 401 followed by a later
// 404 gives 401. Without a status a dash takes its place. Codes without a text of their own get
// the general one, even 0, and even when the output says FERTIG.
TEST(PanelSkript, FailureTexts) {
  struct Fall {
    std::int32_t code;
    std::string ausgabe;
    std::string text;
  };
  const std::vector<Fall> faelle = {
      {4, "NICHT_VORBEREITET\n", "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten)."},
      {5, "NGINX_FEHLER\n", "Nginx hat den Eintrag für /panel abgelehnt; er ist wieder entfernt."},
      {8, "WEG_BELEGT\n",
       "Unter /panel antwortet auf dem Server schon etwas anderes. Die App nimmt diesen Weg nicht weg."},
      {9, "PANEL_BOTS 1\nWEG_ANTWORTET_NICHT 000\n",
       "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 000)."},
      {9, "WEG_ANTWORTET_NICHT  401 \r\nWEG_ANTWORTET_NICHT 404\n",
       "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 401)."},
      {9, "PANEL_BOTS 0\n", "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort —)."},
      {9, "WEG_ANTWORTET_NICHT\n", "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort —)."},
      {10, "ANMELDUNG_GEHT_NICHT 403\n", "Die Anmeldung an Korvex·Core Control klappt nicht (Antwort 403)."},
      {10, "", "Die Anmeldung an Korvex·Core Control klappt nicht (Antwort —)."},
      {11, "PASSWORT_FEHLT\n", "Für Korvex·Core Control ist noch kein Passwort vergeben — bitte eines eintragen."},
      {0, "PANEL_BOTS 0\n", "Korvex·Core Control einrichten gescheitert (Code 0)."},
      {1, "", "Korvex·Core Control einrichten gescheitert (Code 1)."},
      {127, "FERTIG\n", "Korvex·Core Control einrichten gescheitert (Code 127)."},
      {-1, "", "Korvex·Core Control einrichten gescheitert (Code -1)."},
  };
  for (const auto& f : faelle) EXPECT_EQ(panel_fehlertext(f.code, f.ausgabe), f.text) << f.code << " " << f.ausgabe;
}

}  // namespace
}  // namespace korvex::web_panel
