// The preparation script on a fresh server (Debian's default site on 80,
// every package there) through the application's runner, and again on the
// prepared server: what it installs, the own HTTPS site, the pinned
// fingerprint, and that a second run only refreshes and repeats the
// certificate step.
#include <unistd.h>

#include <string>

#include "vorbereitung_skript_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace test_helfer;
using test::fakeroot_read;
using test::fakeroot_run;

// Runs the same preparation script twice on one server root and checks what each run prints, logs
// and leaves on disk. The first run must set up the Python environment, the watcher, the own nginx
// site and its certificate; the second may only refresh packages and watcher and try the
// certificate step again. Everything sits in a single test because the second run needs the state
// of the first. Command calls are checked through the log of the shims, where each Protokoll sees
// only what was added after it was made.
class FakerootVorbereitungNeu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootVorbereitungNeu::server = nullptr;

// Counts matches, overlapping ones too, since the search goes on one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t vorkommen(const std::string& text, const std::string& teil) {
  std::size_t n = 0;
  for (auto at = text.find(teil); at != std::string::npos; at = text.find(teil, at + 1)) ++n;
  return n;
}

TEST_F(FakerootVorbereitungNeu, FreshServerThenSecondRun) {
  const auto skript = vorbereitungsskript_bauen();  // the stored host 127.0.0.1
  ASSERT_TRUE(skript) << skript.error();
  // Has to be made before the run, because it remembers the log's length at that moment.
  Protokoll protokoll;
  const auto erst = server->run(*skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(erst.stdout, erst.exit_code)) << erst.exit_code << erst.stdout << erst.stderr;
  const std::string log = protokoll.neu();

  // All packages are already there, so neither the step line nor a call of apt-get may appear.
  EXPECT_FALSE(hat_praefix(erst.stdout, "SCHRITT Pakete:")) << erst.stdout;
  EXPECT_EQ(log.find("apt-get"), std::string::npos) << log;
  EXPECT_TRUE(hat_zeile(erst.stdout, "SCHRITT Python-Umgebung"));
  EXPECT_EQ(::access("/opt/korvex-bots/venv/bin/python", X_OK), 0);
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/requirements.txt"),
            "fastapi<1\nuvicorn<1\nrequests<3\nhyperliquid-python-sdk>=0.21.0,<1\neth-account<1\nccxt>=4.5.92,<5\n"
            "cryptography\n");
  EXPECT_EQ(rechte("/opt/korvex-bots/requirements.txt"), "0:644");
  // The full command with its newline is searched, so a call with further arguments at the end
  // would not count.
  const std::string pip = "pip install -q --disable-pip-version-check --upgrade -r /opt/korvex-bots/requirements.txt\n";
  EXPECT_EQ(vorkommen(log, pip), 1u) << log;

  // The uploaded scripts must equal the ones in the source tree byte for byte.
  for (const std::string datei : {"waechter.py", "texte.py", "boerse.py"}) {
    EXPECT_EQ(fakeroot_read("/opt/korvex-bots/" + datei), fakeroot_read(std::string(KORVEX_SOURCE_DIR) + "/server/" + datei))
        << datei;
    EXPECT_EQ(rechte("/opt/korvex-bots/" + datei), "0:644") << datei;
  }
  for (const std::string timer : {"korvex-waechter.timer", "korvex-woche.timer"})
    EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", timer}).exit_code, 0) << timer;
  EXPECT_EQ(skript_marker::waechter_stand_lesen(erst.stdout), skript_marker::WaechterStand::an);

  // The own site with its self-signed certificate, linked and loaded.
  EXPECT_TRUE(hat_zeile(erst.stdout, "SCHRITT Nginx: eigene Seite mit Zertifikat"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-bots"),
            "server {\n    listen 443 ssl;\n    server_name _;\n    ssl_certificate     /etc/ssl/korvex/bots.crt;\n"
            "    ssl_certificate_key /etc/ssl/korvex/bots.key;\n    include /etc/nginx/korvex-bots.d/*.conf;\n}\n");
  EXPECT_EQ(fs::read_symlink("/etc/nginx/sites-enabled/korvex-bots"), "/etc/nginx/sites-available/korvex-bots");
  // The private key is readable by root alone.
  EXPECT_EQ(rechte("/etc/ssl/korvex/bots.key"), "0:600");
  EXPECT_NE(fakeroot_run({"openssl", "x509", "-in", "/etc/ssl/korvex/bots.crt", "-noout", "-subject"})
                .stdout_text.find("CN = korvex-core"),
            std::string::npos);
  EXPECT_NE(log.find("systemctl reload nginx\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory("/etc/nginx/korvex-bots.d"));

  // 127.0.0.1 is asked for by address; the fake Let's Encrypt does not answer.
  EXPECT_TRUE(hat_zeile(erst.stdout, "SCHRITT Zertifikat: echtes Zertifikat von Let's Encrypt fuer 127.0.0.1"));
  EXPECT_NE(log.find("--preferred-profile shortlived --ip-address 127.0.0.1 --cert-name korvex"), std::string::npos)
      << log;
  EXPECT_TRUE(hat_zeile(erst.stdout, "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"));

  // Asks the running server, not the file, so it also shows that nginx has loaded the new site.
  const std::string abdruck = abdruck_auf_443();
  ASSERT_EQ(abdruck.size(), 95u) << abdruck;  // 32 hex pairs and 31 colons
  EXPECT_EQ(abdruck, abdruck_der_datei("/etc/ssl/korvex/bots.crt"));
  const auto alle = zeilen(erst.stdout);
  // Guards the index below: with fewer than two lines, size() - 2 would wrap around, as the type
  // is unsigned.
  ASSERT_GE(alle.size(), 2u);
  // The fingerprint comes directly before the end marker, after the certificate step, so it names
  // the certificate that is finally in use.
  EXPECT_EQ(alle[alle.size() - 2], "TLSABDRUCK " + abdruck);
  EXPECT_EQ(alle.back(), "FERTIG");

  // Second run: packages again, the watcher again, only the certificate step for nginx.
  Protokoll zweit_protokoll;
  const auto zweit = server->run(*skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(zweit.stdout, zweit.exit_code)) << zweit.exit_code << zweit.stdout << zweit.stderr;
  // The whole output is compared, so an extra step would fail the test. No TLSABDRUCK line is
  // among them: with nginx already included and no new certificate, the second run reports no
  // fingerprint.
  EXPECT_EQ(zeilen(zweit.stdout),
            (std::vector<std::string>{
                "SCHRITT Python-Pakete",
                "SCHRITT Wächter: prüft jede Minute die Bots",
                "SCHRITT Wochenprüfung: rechnet sonntags die Einstellung der Bots nach",
                "SCHRITT Nginx schon eingebunden",
                "SCHRITT Zertifikat: echtes Zertifikat von Let's Encrypt fuer 127.0.0.1",
                "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat",
                "FERTIG",
            }));
  // The second Protokoll began after the first run, so the 1 here is the second run's own pip
  // call.
  EXPECT_EQ(vorkommen(zweit_protokoll.neu(), pip), 1u);
  // The server still presents the certificate of the first run, so the repeat has not replaced it.
  EXPECT_EQ(abdruck_auf_443(), abdruck);
}

}  // namespace
}  // namespace korvex::server_skripte
