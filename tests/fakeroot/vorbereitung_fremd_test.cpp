// The preparation script on servers that already serve HTTPS: the include
// goes into the first enabled site on 443 only, after a backup outside
// sites-enabled; a site on 443 only over IPv6 is not taken; a configuration
// nginx refuses ends with code 5 and leaves the server as it was.
#include <string>

#include "vorbereitung_skript_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace test_helfer;
using test::fakeroot_read;
using test::fakeroot_run;

// Runs the preparation script against servers whose nginx already has foreign sites, and compares
// site files, links, backups and output lines with what was there before. Each fixture starts its
// own server root, because a run leaves links, backups and certificates behind that would change
// the outcome of another scenario. The sites are put in place first, then the script runs, then
// files are read back and compared byte for byte.
constexpr std::string_view kHost = "bots.example.test";

// Two HTTPS servers in one site, then a second site on 443.
const std::string kErste =
    "server {\n    server_name a.example.test;\n\tlisten 443 ssl;\n    listen [::]:443 ssl;\n"
    "    ssl_certificate     /etc/ssl/fremd/a.crt;\n    ssl_certificate_key /etc/ssl/fremd/a.key;\n}\n"
    "server {\n    listen 443 ssl;\n    server_name b.example.test;\n"
    "    ssl_certificate     /etc/ssl/fremd/a.crt;\n    ssl_certificate_key /etc/ssl/fremd/a.key;\n}\n";
// Serves as the second site that must stay untouched, and later as the only foreign site in the
// rollback test.
const std::string kZweite =
    "server {\n    listen 443 ssl;\n    server_name c.example.test;\n"
    "    ssl_certificate     /etc/ssl/fremd/a.crt;\n    ssl_certificate_key /etc/ssl/fremd/a.key;\n}\n";
// The only listen line is the IPv6 one, so a search for 443 that ignores the address form would
// wrongly match it.
const std::string kNurIpv6 =
    "server {\n    listen [::]:443 ssl;\n    server_name v6.example.test;\n"
    "    ssl_certificate     /etc/ssl/fremd/a.crt;\n    ssl_certificate_key /etc/ssl/fremd/a.key;\n}\n";

// Writes a site and links it as enabled, but does not reload nginx. The key pair is made on the
// first call and reused by later ones. The text must end with a newline, otherwise ENDE would not
// stand on a line of its own and the heredoc would not close there. The quoted marker keeps the
// shell from expanding anything in the text.
void fremde_seite(const std::string& name, const std::string& text) {
  einrichten("mkdir -p /etc/ssl/fremd\n"
             "[ -e /etc/ssl/fremd/a.crt ] || openssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=fremd "
             "-keyout /etc/ssl/fremd/a.key -out /etc/ssl/fremd/a.crt 2>/dev/null\n"
             "cat > /etc/nginx/sites-available/" + name + " <<'ENDE'\n" + text + "ENDE\n"
             "ln -sf /etc/nginx/sites-available/" + name + " /etc/nginx/sites-enabled/" + name + "\n");
}

// Gives the path of the backup only if there is exactly one and its name fits. In other cases it
// gives a short description instead, which then shows up in the failing comparison of the caller.
std::string einzige_sicherung(const std::string& name) {
  std::vector<std::string> found;
  if (fs::is_directory("/etc/nginx/korvex-sicherungen"))
    for (const auto& entry : fs::directory_iterator("/etc/nginx/korvex-sicherungen")) found.push_back(entry.path());
  if (found.size() != 1) return "Sicherungen: " + std::to_string(found.size());
  const std::string praefix = "/etc/nginx/korvex-sicherungen/" + name + ".vor-korvex-";
  // The name must be the prefix plus exactly 14 digits, for example b-erste.vor-korvex- followed
  // by 14 digits. The length is checked before substr, and the prefix before both.
  if (!found[0].starts_with(praefix) || found[0].size() != praefix.size() + 14 ||
      found[0].substr(praefix.size()).find_first_not_of("0123456789") != std::string::npos)
    return "falscher Name: " + found[0];
  return found[0];
}

class FakerootFremdeSeite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootFremdeSeite::server = nullptr;

TEST_F(FakerootFremdeSeite, IncludesIntoTheFirstHttpsSiteOnly) {
  // The names decide which site counts as first: b-erste sorts before c-zweite.
  fremde_seite("b-erste", kErste);
  fremde_seite("c-zweite", kZweite);
  einrichten("systemctl reload nginx\n");

  const auto ausgabe = server->run(skript_fuer(std::string(kHost)), kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  const std::string seite = "/etc/nginx/sites-available/b-erste";
  const std::string sicherung = einzige_sicherung("b-erste");
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Nginx: Einbindung in " + seite + " (Sicherung " + sicherung + ")"))
      << ausgabe.stdout;
  std::string erwartet = kErste;
  // Only the first server block indents this line with a tab, so the search cannot hit the second
  // block. The line is 17 characters long: tab, 15 characters of text and newline. The include
  // therefore lands directly after it, before the IPv6 listen line.
  erwartet.insert(erwartet.find("\tlisten 443 ssl;\n") + 17, "    include /etc/nginx/korvex-bots.d/*.conf;\n");
  EXPECT_EQ(fakeroot_read(seite), erwartet);
  // The backup holds the text without the include, so it was taken before the edit.
  EXPECT_EQ(fakeroot_read(sicherung), kErste);
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/c-zweite"), kZweite);
  // The edit has to reach the file behind the link; replacing the link with a regular file would
  // separate the two directories.
  EXPECT_TRUE(fs::is_symlink("/etc/nginx/sites-enabled/b-erste"));
  EXPECT_FALSE(vorhanden("/etc/nginx/sites-available/korvex-bots"));
  EXPECT_FALSE(vorhanden("/etc/nginx/sites-enabled/korvex-bots"));
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);
  // The foreign certificate stays the one on 443.
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "TLSABDRUCK " + abdruck_der_datei("/etc/ssl/fremd/a.crt")));
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"));
}

class FakerootNurIpSechs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootNurIpSechs::server = nullptr;

TEST_F(FakerootNurIpSechs, ASiteOn443OnlyOverIpv6IsNotTaken) {
  fremde_seite("v6", kNurIpv6);
  const auto ausgabe = server->run(skript_fuer(std::string(kHost)), kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  // With no site to include into, the script sets up its own one. The foreign file stays as it is,
  // and as nothing foreign is edited, no backup directory appears.
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Nginx: eigene Seite mit Zertifikat"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/v6"), kNurIpv6);
  EXPECT_TRUE(fs::is_symlink("/etc/nginx/sites-enabled/korvex-bots"));
  EXPECT_FALSE(vorhanden("/etc/nginx/korvex-sicherungen"));
}

class FakerootNginxFehler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootNginxFehler::server = nullptr;

// Three runs on one server, each building on the state the one before left: rollback in a foreign
// site, rollback of the own site, then success.
TEST_F(FakerootNginxFehler, Exit5LeavesTheServerAsItWasAndTheNextRunReusesTheOwnSite) {
  const std::string skript = skript_fuer(std::string(kHost));
  // The broken file lies in the directory that the include line pulls in. The nginx configuration
  // is therefore valid until the script adds that line, and valid again once it is taken back.
  einrichten("mkdir -p /etc/nginx/korvex-bots.d\necho 'dies ist kein nginx' > /etc/nginx/korvex-bots.d/kaputt.conf\n");

  // Into a foreign site: the site comes back byte for byte, the backup stays.
  fremde_seite("fremd", kZweite);
  auto ausgabe = server->run(skript, kLimitVorbereitung);
  EXPECT_EQ(ausgabe.exit_code, 5) << ausgabe.stdout << ausgabe.stderr;
  EXPECT_EQ(zeilen(ausgabe.stdout).back(), "FEHLER Nginx-Pruefung - Einbindung zurueckgenommen");
  // A failed run must not report a fingerprint, since the caller could take it for a finished
  // setup.
  EXPECT_FALSE(hat_praefix(ausgabe.stdout, "TLSABDRUCK"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/fremd"), kZweite);
  EXPECT_EQ(fakeroot_read(einzige_sicherung("fremd")), kZweite);

  // The own site: its link goes, site file and certificate stay.
  einrichten("rm /etc/nginx/sites-enabled/fremd\n");
  // The foreign link is gone now, so the script takes the path with its own site.
  ausgabe = server->run(skript, kLimitVorbereitung);
  EXPECT_EQ(ausgabe.exit_code, 5) << ausgabe.stdout << ausgabe.stderr;
  EXPECT_EQ(zeilen(ausgabe.stdout).back(), "FEHLER Nginx-Pruefung - eigene Seite zurueckgenommen");
  EXPECT_FALSE(vorhanden("/etc/nginx/sites-enabled/korvex-bots"));
  ASSERT_TRUE(vorhanden("/etc/nginx/sites-available/korvex-bots"));
  // Kept for the comparison after the third run, which must reuse this pair and not make a new
  // one.
  const std::string zertifikat = fakeroot_read("/etc/ssl/korvex/bots.crt");
  const std::string schluessel = fakeroot_read("/etc/ssl/korvex/bots.key");
  // Passes although kaputt.conf is still there, because no enabled site includes its directory any
  // more.
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);

  einrichten("rm /etc/nginx/korvex-bots.d/kaputt.conf\n");
  ausgabe = server->run(skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(fs::is_symlink("/etc/nginx/sites-enabled/korvex-bots"));
  // An unchanged certificate and key mean that a fingerprint pinned earlier would still match
  // after the repeated run.
  EXPECT_EQ(fakeroot_read("/etc/ssl/korvex/bots.crt"), zertifikat);
  EXPECT_EQ(fakeroot_read("/etc/ssl/korvex/bots.key"), schluessel);
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "TLSABDRUCK " + abdruck_der_datei("/etc/ssl/korvex/bots.crt")));
}

}  // namespace
}  // namespace korvex::server_skripte
