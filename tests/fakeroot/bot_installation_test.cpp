// The install script on a server prepared by the preparation script, through
// the application's runner: what a good install leaves (files, owners, modes,
// the bot running as korvex behind nginx, the watcher lines), and that each
// refusal changes neither a file nor a process.
#include <grp.h>

#include <string>
#include <vector>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

// The tests share one prepared server and nothing resets it between them. Bot alpha from the good
// install stays on port 8100, so the other tests use slugs and ports of their own.
class FakerootBotInstallation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootBotInstallation::server = nullptr;

TEST_F(FakerootBotInstallation, InstallsTheBotBehindNginxWithoutTouchingAMissingPanel) {
  ASSERT_FALSE(vorhanden("/opt/korvex-bots/panel"));
  const auto s = vorgaben("alpha", 8100);
  // Kept in a variable because the same text goes into the script and is compared with the
  // installed file further down.
  const std::string config = config_fuer(s);
  const auto skript = installationsskript_bauen(s, config);
  ASSERT_TRUE(skript) << skript.error();
  const auto out = server->run(*skript, kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);

  const std::string ordner = "/opt/korvex-bots/alpha";
  const std::string korvex = std::to_string(uid_von("korvex"));
  const group* gruppe = ::getgrnam("korvex");
  ASSERT_NE(gruppe, nullptr);
  // besitzer() gives numbers as "uid:gid", so the expected text is built from the looked-up
  // numbers as well. A missing user would show as uid 4294967295 and fail the comparison instead
  // of passing by accident.
  EXPECT_EQ(besitzer(ordner), korvex + ":" + std::to_string(gruppe->gr_gid));
  EXPECT_EQ(besitzer(ordner + "/config.json"), besitzer(ordner));
  EXPECT_EQ(fakeroot_read(ordner + "/config.json"), config + "\n");  // the upload ends the text with a line break
  // The configuration holds the private key and both passwords, so its owner alone may read it.
  // The program files below hold none of these and are 644.
  EXPECT_EQ(rechte(ordner + "/config.json"), korvex + ":600");
  for (const std::string datei : {"bot.py", "webhook.py", "texte.py", "boerse.py", "zirpel_abfrage.py"}) {
    EXPECT_EQ(fakeroot_read(ordner + "/" + datei), quelle(datei)) << datei;
    EXPECT_EQ(rechte(ordner + "/" + datei), korvex + ":644") << datei;
  }
  // The expected texts come from the same builder functions with the same slug and port. This
  // checks that they arrive unchanged on the server, not whether their wording is right.
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-bot-alpha.service"), bot_dienst_unit_bauen("alpha", 8100));
  EXPECT_EQ(fakeroot_read("/etc/nginx/korvex-bots.d/alpha.conf"), bot_snippet_bauen("alpha", 8100));
  EXPECT_EQ(fakeroot_read("/etc/nginx/conf.d/korvex-bremse.conf"), bremse_bauen());
  for (const std::string datei : {"/etc/systemd/system/korvex-bot-alpha.service", "/etc/nginx/korvex-bots.d/alpha.conf",
                                  "/etc/nginx/conf.d/korvex-bremse.conf"})
    EXPECT_EQ(rechte(datei), "0:644") << datei;
  EXPECT_EQ(rechte("/opt/korvex-bots"), "0:755");

  // The bot itself, as korvex, on 127.0.0.1 only; through nginx it asks for its password.
  EXPECT_NE(lauscher().find("127.0.0.1:8100 "), std::string::npos) << lauscher();
  // The pid comes from the unit's pid file, and "user=" suppresses the header, so the output is
  // just the user name and a line break.
  const auto als = fakeroot_run({"bash", "-c", "ps -o user= -p \"$(cat /run/fakeroot/units/korvex-bot-alpha.service.pid)\""});
  EXPECT_EQ(als.stdout_text, "korvex\n");
  EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", "--quiet", "korvex-bot-alpha.service"}).exit_code, 0);
  // 401 needs the whole chain: without the snippet the path would not lead to the bot, and with
  // the bot down nginx would answer 502.
  EXPECT_EQ(https_code("/alpha/status"), "401");

  // The watcher lines come after the bot is up, before FERTIG; no panel, no panel line.
  const auto nach_weg = zeilen(out.stdout);
  // Has to stop the test when there are no lines, because back() on an empty vector is undefined.
  ASSERT_FALSE(nach_weg.empty());
  EXPECT_EQ(nach_weg.back(), "FERTIG");
  EXPECT_EQ(skript_marker::waechter_stand_lesen(out.stdout), skript_marker::WaechterStand::an);
  EXPECT_TRUE(hat_zeile(out.stdout, "SCHRITT Wächter: prüft jede Minute die Bots")) << out.stdout;
  EXPECT_FALSE(hat_praefix(out.stdout, "PANEL_BOTS")) << out.stdout;
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/panel"));
}

TEST_F(FakerootBotInstallation, RefusalsChangeNothing) {
  // A listener on all IPv6 and on all IPv4 addresses, and one whose port only ends in the chosen one.
  const std::string lauschen =
      "import socket, sys, time\n"
      "fam = socket.AF_INET6 if sys.argv[1] == \"6\" else socket.AF_INET\n"
      "s = socket.socket(fam)\n"
      "if fam == socket.AF_INET6: s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
      "s.bind((\"::\" if fam == socket.AF_INET6 else \"0.0.0.0\", int(sys.argv[2])))\n"
      "s.listen()\n"
      "time.sleep(3600)\n";
  einrichten("cat >/run/lauschen.py <<'EOF'\n" + lauschen + "EOF\n");
  // This socket is IPv6 only, so port 8150 stays free on IPv4. A script that looked at IPv4
  // listeners alone would install here; port 8151 is the mirror case.
  im_hintergrund("/usr/bin/python3 /run/lauschen.py 6 8150");
  im_hintergrund("/usr/bin/python3 /run/lauschen.py 4 8151");
  // Without the wait the install could run before the sockets are bound, find the port free and
  // succeed.
  ASSERT_TRUE(lauscht_bald(8150) && lauscht_bald(8151)) << lauscher();

  // A folder and a plain file, since anything at the bot's path has to count as taken.
  einrichten("mkdir -p /opt/korvex-bots/schonda && touch /opt/korvex-bots/datei");

  struct Fall {
    std::string name;
    std::string vorher;    // set-up before the install
    std::string nachher;   // undone afterwards
    std::string slug;
    std::uint16_t port;
    std::string marker;
    int code;
  };
  // Port 8160 has no listener, so the cases that use it can fail for their own reason alone. The
  // path cases vary the spelling (prefix or exact match, with and without a closing slash or
  // spaces) over three nginx folders. Some plant a bare location outside a server block, which
  // nginx itself would reject, so WEG_BELEGT has to come before any complaint about the
  // configuration.
  const std::vector<Fall> faelle = {
      {"Ordner da", "", "", "schonda", 8160, "SCHON_DA", 3},
      {"Datei da", "", "", "datei", 8160, "SCHON_DA", 3},
      {"ohne Umgebung", "mv /opt/korvex-bots/venv/bin/python /opt/korvex-bots/venv/bin/python.weg",
       "mv /opt/korvex-bots/venv/bin/python.weg /opt/korvex-bots/venv/bin/python", "neu", 8160, "NICHT_VORBEREITET", 4},
      {"ohne Einbindung", "mv /etc/nginx/sites-enabled/korvex-bots /run/korvex-bots.link",
       "mv /run/korvex-bots.link /etc/nginx/sites-enabled/korvex-bots", "neu", 8160, "NICHT_VORBEREITET", 4},
      {"IPv6 belegt", "", "", "neu", 8150, "PORT_BELEGT", 6},
      {"IPv4 belegt", "", "", "neu", 8151, "PORT_BELEGT", 6},
      {"Weg in sites-enabled", "echo 'server { listen 8181; location /neu/ { return 404; } }' >/etc/nginx/sites-enabled/fremd",
       "rm /etc/nginx/sites-enabled/fremd", "neu", 8160, "WEG_BELEGT", 8},
      {"genauer Weg in sites-enabled", "echo 'location = /neu { return 404; }' >/etc/nginx/sites-enabled/fremd",
       "rm /etc/nginx/sites-enabled/fremd", "neu", 8160, "WEG_BELEGT", 8},
      {"Weg in conf.d", "echo 'location /neu/ { return 404; }' >/etc/nginx/conf.d/fremd.conf",
       "rm /etc/nginx/conf.d/fremd.conf", "neu", 8160, "WEG_BELEGT", 8},
      {"genauer Weg in conf.d", "echo 'location = /neu{ return 404; }' >/etc/nginx/conf.d/fremd.conf",
       "rm /etc/nginx/conf.d/fremd.conf", "neu", 8160, "WEG_BELEGT", 8},
      {"Weg bei den Bots", "echo '    location /neu { return 404; }' >/etc/nginx/korvex-bots.d/fremd.conf",
       "rm /etc/nginx/korvex-bots.d/fremd.conf", "neu", 8160, "WEG_BELEGT", 8},
      {"genauer Weg bei den Bots", "echo '    location =/neu { return 404; }' >/etc/nginx/korvex-bots.d/fremd.conf",
       "rm /etc/nginx/korvex-bots.d/fremd.conf", "neu", 8160, "WEG_BELEGT", 8},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    if (!fall.vorher.empty()) einrichten(fall.vorher);
    // Taken after the case's own set-up and compared before it is undone, so the planted file or
    // moved link is in both snapshots and just the script's changes would show.
    const std::string vorher_baum = baum();
    const std::string vorher_prozesse = prozesse();
    const auto out = server->run(installationsskript(fall.slug, fall.port), kLimitInstallUpdate);
    EXPECT_EQ(out.exit_code, fall.code) << ausgabe(out);
    // The marker is read together with the exit code, so a case passes when both name the same
    // refusal, for example PORT_BELEGT with 6.
    const auto marker = skript_marker::ausgang_lesen(out.stdout, out.exit_code);
    ASSERT_TRUE(marker) << ausgabe(out);
    EXPECT_EQ(marker->text, fall.marker);
    EXPECT_EQ(baum(), vorher_baum);
    EXPECT_EQ(prozesse(), vorher_prozesse);
    if (!fall.nachher.empty()) einrichten(fall.nachher);
  }
}

// The counterpart to the refusals: near misses must not block an install. With slug "weg", a
// search without an end to the name would also hit /wegx.
TEST_F(FakerootBotInstallation, NeitherALongerPathNorALongerPortCounts) {
  // Port 18162 ends in 8162; the locations are for paths that only begin with the slug.
  im_hintergrund("/usr/bin/python3 -m http.server --bind 127.0.0.1 18162");
  ASSERT_TRUE(lauscht_bald(18162)) << lauscher();
  // Here the install has to succeed, so nginx must be able to load the planted files. The first
  // two therefore wrap their location in a server block on a port of its own, while the third lies
  // among the bots' snippets, where a bare location belongs.
  einrichten(
      "echo 'server { listen 8181; location /wegx/ { return 404; } }' >/etc/nginx/sites-enabled/fremd\n"
      "echo 'server { listen 8182; location = /wegx { return 404; } }' >/etc/nginx/conf.d/fremd.conf\n"
      "echo '    location /wegx { return 404; }' >/etc/nginx/korvex-bots.d/fremd.conf\n"
      "nginx -t 2>/dev/null\n");
  const auto out = server->run(installationsskript("weg", 8162), kLimitInstallUpdate);
  EXPECT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_EQ(https_code("/weg/status"), "401");
  einrichten("rm /etc/nginx/sites-enabled/fremd /etc/nginx/conf.d/fremd.conf /etc/nginx/korvex-bots.d/fremd.conf");
}

}  // namespace
}  // namespace korvex::server_skripte
