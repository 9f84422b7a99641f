// The certificate step with the server root's fake certbot: port 80 held by
// another program, Let's Encrypt unreachable, a certificate nginx refuses,
// and a certificate that is taken, on the own site and beside a foreign one.
#include <unistd.h>

#include <string>

#include "vorbereitung_skript_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace test_helfer;
using test::fakeroot_read;
using test::fakeroot_run;

// The expected site texts and certbot arguments below spell this name out, so a change here must
// be made there too.
constexpr std::string_view kHost = "bots.example.test";
// certbot keeps a certificate in live/ plus its --cert-name, below its --config-dir. The closing
// slash lets file names be appended directly.
const std::string kLive = "/etc/korvex-certbot/live/korvex/";

// Compared byte for byte with the site on disk, so spaces and line ends count. Each certificate
// path occurs once, which the switch at the end of the first test relies on.
const std::string kEigeneSeite =
    "server {\n    listen 443 ssl;\n    server_name _;\n    ssl_certificate     /etc/ssl/korvex/bots.crt;\n"
    "    ssl_certificate_key /etc/ssl/korvex/bots.key;\n    include /etc/nginx/korvex-bots.d/*.conf;\n}\n";

// "warte belegt 80 [PROGRAM]" / "warte frei 80": waits up to 30 s until port 80 is listened on (by PROGRAM) or free.
const std::string kWarten80 =
    "belegt() { ss -ltnpH \"sport = :$1\" | grep -q \"${2:-.}\"; }\nfrei() { ! belegt \"$1\"; }\n"
    "warte() { for _ in $(seq 600); do \"$@\" && return 0; sleep 0.05; done; \"$@\"; }\nwarte ";

void certbot_modus(const std::string& modus) { einrichten("echo " + modus + " > /run/fakeroot/certbot\n"); }

// Used for both kinds of site, since renewal needs the same port 80 site, webroot and timer either
// way. The units are compared with what their builders return, which proves that they were
// installed, not that their text is right.
void renewal_units_pruefen() {
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-zertifikat.service"), zertifikat_dienst_bauen());
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-zertifikat.timer"), zertifikat_timer_bauen());
  EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", "korvex-zertifikat.timer"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink("/etc/nginx/sites-enabled/korvex-acme"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-acme"),
            "server {\n    listen 80;\n    server_name bots.example.test;\n"
            "    location /.well-known/acme-challenge/ { root /var/www/korvex-acme; }\n"
            "    location / { return 404; }\n}\n");
  EXPECT_EQ(rechte("/var/www/korvex-acme"), "0:755");
}

class FakerootZertifikat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootZertifikat::server = nullptr;

// The four runs share one server and build on each other: the certbot left by the second run is
// wrapped for the third and put back for the fourth. They can't be reordered.
TEST_F(FakerootZertifikat, OwnSiteFromPort80TakenToARealCertificate) {
  const std::string skript = skript_fuer(std::string(kHost));

  // Port 80 belongs to another program: the step ends before it writes anything.
  // nginx lets go of port 80 only after its reload has gone through.
  einrichten("rm /etc/nginx/sites-enabled/default\nsystemctl reload nginx\n" + kWarten80 + "frei 80\n"
             "setsid /usr/bin/python3 -m http.server 80 --bind 127.0.0.1 >/dev/null 2>&1 < /dev/null &\n"
             "echo $! > /run/fremd80.pid\n" + kWarten80 + "belegt 80 python\n");
  auto ausgabe = server->run(skript, kLimitVorbereitung);
  // Going without a real certificate isn't a failure of the script: it still ends with its final
  // marker, here and in the next two runs.
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(hat_zeile(ausgabe.stdout,
                        "SCHRITT Zertifikat: Port 80 gehoert einem anderen Programm, es bleibt beim eigenen Zertifikat"));
  // The line that announces the request and the one that reports success both begin like this, so
  // neither may have been printed.
  EXPECT_FALSE(hat_praefix(ausgabe.stdout, "SCHRITT Zertifikat: echtes"));
  // Nothing may have been written. This can only be checked on a server where the step has never
  // got further, so this part must come first.
  for (const std::string pfad : {"/etc/nginx/sites-available/korvex-acme", "/var/www/korvex-acme", "/opt/korvex-certbot",
                                  "/var/log/korvex-zertifikat.log", "/etc/nginx/korvex-bots.vor-zertifikat"})
    EXPECT_FALSE(vorhanden(pfad)) << pfad;
  // kill returns before the program is gone, and nginx can't bind port 80 while it is held, hence
  // the wait before the reload. The second wait makes sure that nginx is listening before the next
  // run.
  einrichten("kill \"$(cat /run/fremd80.pid)\"\n" + kWarten80 + "frei 80\n"
             "ln -s /etc/nginx/sites-available/default /etc/nginx/sites-enabled/default\nsystemctl reload nginx\n" +
             kWarten80 + "belegt 80 nginx\n");

  // Let's Encrypt not reached.
  certbot_modus("fail");
  ausgabe = server->run(skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: echtes Zertifikat von Let's Encrypt fuer bots.example.test"));
  // The request is announced before it fails, so this run prints both lines.
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-bots"), kEigeneSeite);
  EXPECT_NE(fakeroot_read("/var/log/korvex-zertifikat.log").find("not reachable"), std::string::npos);
  // Without a certificate there is nothing to renew, so no timer may be left.
  EXPECT_FALSE(vorhanden("/etc/systemd/system/korvex-zertifikat.timer"));

  // A certificate nginx refuses (its key spoilt after issue): the saved site comes back.
  certbot_modus("issue");
  // The wrapper ends with the fake's status if that fails and otherwise spoils the key, so certbot
  // reports success and the fault first shows in nginx. No chmod follows, so the file must already
  // be there and executable from the run before.
  einrichten("cat > /opt/korvex-certbot/bin/certbot <<'ENDE'\n#!/bin/bash\n/usr/local/sbin/fakeroot-certbot \"$@\" || exit\n"
             "echo kaputt > /etc/korvex-certbot/live/korvex/privkey.pem\nENDE\n");
  ausgabe = server->run(skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: Nginx nahm es nicht an, es bleibt beim eigenen Zertifikat"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-bots"), kEigeneSeite);
  EXPECT_FALSE(vorhanden("/etc/systemd/system/korvex-zertifikat.timer"));
  // The restored text alone isn't enough: the whole configuration must load again, and port 443
  // must serve the own certificate.
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);
  const std::string eigen = abdruck_der_datei("/etc/ssl/korvex/bots.crt");
  EXPECT_EQ(abdruck_auf_443_wird(eigen), eigen);

  // Issued by the test CA: the own site switches to it and it renews itself.
  einrichten("install -m 755 /usr/local/sbin/fakeroot-certbot /opt/korvex-certbot/bin/certbot\n");
  Protokoll protokoll;
  ausgabe = server->run(skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: echtes Zertifikat aktiv, erneuert sich selbst"));
  // The search text ends with a line break, so no further argument may follow.
  // --keep-until-expiring keeps a certificate that isn't yet due for renewal, and the deploy hook
  // reloads nginx after a new one is issued.
  EXPECT_NE(protokoll.neu().find("certbot certonly --config-dir /etc/korvex-certbot --work-dir /var/lib/korvex-certbot "
                                 "--logs-dir /var/log/korvex-certbot --webroot -w /var/www/korvex-acme -d bots.example.test "
                                 "--cert-name korvex --non-interactive --agree-tos --register-unsafely-without-email "
                                 "--keep-until-expiring --deploy-hook systemctl reload nginx\n"),
            std::string::npos);
  std::string umgestellt = kEigeneSeite;
  // 24 is the length of either old path: /etc and /ssl give 8, /korvex makes 15 and /bots.crt 24.
  // Only the paths change; the spaces before them stay.
  umgestellt.replace(umgestellt.find("/etc/ssl/korvex/bots.crt"), 24, kLive + "fullchain.pem");
  umgestellt.replace(umgestellt.find("/etc/ssl/korvex/bots.key"), 24, kLive + "privkey.pem");
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-bots"), umgestellt);
  EXPECT_EQ(fakeroot_read("/etc/nginx/korvex-bots.vor-zertifikat"), kEigeneSeite);
  renewal_units_pruefen();
  // cert.pem holds the server's certificate alone, while nginx is given fullchain.pem, which
  // starts with that same certificate, so the fingerprints agree.
  const std::string echt = abdruck_der_datei(kLive + "cert.pem");
  EXPECT_EQ(abdruck_auf_443_wird(echt), echt);
}

// A suite of its own gets a fresh server; the first suite's would already have the own site and
// its certificate.
class FakerootZertifikatDaneben : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootZertifikatDaneben::server = nullptr;

TEST_F(FakerootZertifikatDaneben, BesideAForeignSiteTheSideSiteCarriesIt) {
  const std::string fremd =
      "server {\n    listen 443 ssl default_server;\n    server_name fremd.example.test;\n"
      "    ssl_certificate     /etc/ssl/fremd/a.crt;\n    ssl_certificate_key /etc/ssl/fremd/a.key;\n}\n";
  // Key and certificate are made before the reload, as nginx refuses a configuration whose
  // certificate files are missing.
  einrichten("mkdir -p /etc/ssl/fremd\nopenssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=fremd "
             "-keyout /etc/ssl/fremd/a.key -out /etc/ssl/fremd/a.crt 2>/dev/null\n"
             "cat > /etc/nginx/sites-available/fremd <<'ENDE'\n" + fremd + "ENDE\n"
             "ln -s /etc/nginx/sites-available/fremd /etc/nginx/sites-enabled/fremd\nsystemctl reload nginx\n");
  certbot_modus("issue");
  const auto ausgabe = server->run(skript_fuer(std::string(kHost)), kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stdout << ausgabe.stderr;
  EXPECT_TRUE(hat_zeile(ausgabe.stdout, "SCHRITT Zertifikat: echtes Zertifikat aktiv, erneuert sich selbst"));
  EXPECT_EQ(fakeroot_read("/etc/nginx/sites-available/korvex-ip"),
            "server {\n    listen 443 ssl;\n    server_name bots.example.test;\n"
            "    ssl_certificate     " + kLive + "fullchain.pem;\n    ssl_certificate_key " + kLive + "privkey.pem;\n"
            "    include /etc/nginx/korvex-bots.d/*.conf;\n}\n");
  EXPECT_TRUE(fs::is_symlink("/etc/nginx/sites-enabled/korvex-ip"));
  EXPECT_FALSE(vorhanden("/etc/nginx/sites-available/korvex-bots"));
  renewal_units_pruefen();
  // The foreign site stays the default on 443; the server's name gets the real certificate.
  const std::string fremd_abdruck = abdruck_der_datei("/etc/ssl/fremd/a.crt");
  // Asked without a name, nginx answers with its default site; with the name in the second call it
  // picks the side site.
  EXPECT_EQ(abdruck_auf_443_wird(fremd_abdruck), fremd_abdruck);
  const std::string echt = abdruck_der_datei(kLive + "cert.pem");
  EXPECT_EQ(abdruck_auf_443_wird(echt, "bots.example.test"), echt);
}

}  // namespace
}  // namespace korvex::server_skripte
