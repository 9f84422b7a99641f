// The control panel script in the throw-away server root, run over ssh as the
// application runs it: refusals on an unprepared server, without a password
// file, with a foreign /panel and with a broken include; then the login with
// its realm, hash file, rate limit and jail, a repeat that keeps the login,
// a server without fail2ban, and a catch-all "/" behind another login that
// must not pass for the panel. While the login is set up the process list is
// sampled: the password may appear in no command line, no shim log and no
// server file.
#include <grp.h>

#include <chrono>
#include <string>

#include "bot_skripte_helfer.hpp"
#include "modules/web_panel/panel_skript.hpp"

namespace korvex::web_panel {
namespace {

using namespace server_skripte::bot_helfer;

constexpr std::string_view kPasswort = "Panel!Login~2026";
const std::string kHtpasswd(kPasswortDatei);
const std::string kOrte(kOrtDatei);

std::string skript(const std::optional<std::string>& passwort, std::string_view benutzer = "trader") {
  auto text = panelskript_bauen(benutzer, passwort, "pt");
  if (!text) throw std::runtime_error(text.error());
  return *text;
}

// HTTP code (and with `kopf` the headers) of a GET to the panel; the login,
// if any, goes to curl on its standard input, as in the script.
platform::ProcessResult panel_abruf(const std::string& pfad, const std::optional<std::string>& login, bool kopf = false) {
  std::vector<std::string> argv = {"curl", "-sk", "--max-time", "10", "-o", kopf ? "/dev/stdout" : "/dev/null",
                                   "-w", "%{http_code}", "https://127.0.0.1" + pfad};
  if (kopf) argv.insert(argv.begin() + 2, "-I");
  if (!login) return test::fakeroot_run(argv);
  argv.insert(argv.begin() + 1, {"-K", "-"});
  auto result = platform::run_process({.argv = argv, .stdin_text = "user = \"" + *login + "\"\n",
                                       .deadline = std::chrono::milliseconds(20000)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

std::string www_data() {
  const group* g = ::getgrnam("www-data");
  return g ? std::to_string(g->gr_gid) : "keine";
}

class FakerootPanelEinrichtung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static inline test::FakerootServer* server = nullptr;
};

TEST_F(FakerootPanelEinrichtung, A_AnUnpreparedServerIsRefused) {
  const auto out = server->run(skript(std::string(kPasswort)));
  EXPECT_EQ(out.exit_code, 4) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "NICHT_VORBEREITET")) << out.stdout;
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/panel"));
  EXPECT_FALSE(vorhanden(kHtpasswd));
}

TEST_F(FakerootPanelEinrichtung, B_WithoutPasswordFileTheFirstSetUpNeedsOne) {
  vorbereiten(*server);
  const auto out = server->run(skript(std::nullopt));
  EXPECT_EQ(out.exit_code, 11) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "PASSWORT_FEHLT")) << out.stdout;
  EXPECT_FALSE(vorhanden(kHtpasswd));
  EXPECT_FALSE(vorhanden(kOrte));
  // An empty file is no login either.
  einrichten("touch " + kHtpasswd);
  EXPECT_EQ(server->run(skript(std::nullopt)).exit_code, 11);
  einrichten("rm -f " + kHtpasswd);
}

TEST_F(FakerootPanelEinrichtung, C_SetsUpTheLoginAndThePasswordStaysOffEveryCommandLine) {
  // A sampler of all command lines, in the server root's own /run. It reads
  // them as ps does, from /proc/PID/cmdline, but starts no process per
  // sample: a ps and a sleep fifty times a second took a busy machine's
  // cores from the run it watches.
  const std::string proben = test::fakeroot_run({"mktemp", "-d", "/run/proben.XXXXXX"}).stdout_text;
  const std::string ordner = proben.substr(0, proben.find('\n'));
  im_hintergrund("exec {ruhe}<> <(:); while [ ! -e " + ordner + "/halt ]; do "
                 "for f in /proc/[0-9]*/cmdline; do mapfile -d \"\" -t a 2>/dev/null <$f && echo \"${a[*]}\"; done >>" +
                 ordner + "/ps; read -r -t 0.02 -u $ruhe _; done; touch " + ordner + "/fertig");
  einrichten("touch " + ordner + "/beginn");
  Protokoll protokoll;
  const auto out = server->run(skript(std::string(kPasswort)));
  einrichten("touch " + ordner + "/halt\nfakeroot-warte 120 test -e " + ordner + "/fertig");
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "PANEL_BOTS 0")) << out.stdout;
  EXPECT_FALSE(hat_zeile(out.stdout, "SPERRE_FEHLT")) << out.stdout;

  const std::string login = "trader:" + std::string(kPasswort);
  EXPECT_EQ(panel_abruf("/panel/", login).stdout_text, "200");
  const auto falsch = panel_abruf("/panel/", "trader:Falsch!Login~2026", true);
  EXPECT_TRUE(falsch.stdout_text.ends_with("401")) << falsch.stdout_text;
  EXPECT_NE(falsch.stdout_text.find("WWW-Authenticate: Basic realm=\"Korvex-Core Control\""), std::string::npos)
      << falsch.stdout_text;
  EXPECT_EQ(panel_abruf("/panel/", std::nullopt).stdout_text, "401");
  EXPECT_EQ(panel_abruf("/panel", std::nullopt).stdout_text, "301");
  const auto seite = panel_abruf("/panel/", login, true);
  EXPECT_NE(seite.stdout_text.find("Cache-Control: no-store"), std::string::npos) << seite.stdout_text;

  const std::string datei = fakeroot_read(kHtpasswd);
  EXPECT_TRUE(datei.starts_with("trader:$6$")) << datei;
  EXPECT_EQ(std::count(datei.begin(), datei.end(), '\n'), 1);
  EXPECT_EQ(rechte(kHtpasswd), "0:640");
  EXPECT_EQ(besitzer(kHtpasswd), "0:" + www_data());
  EXPECT_FALSE(vorhanden(kHtpasswd + ".neu"));

  EXPECT_EQ(rechte("/opt/korvex-bots/panel"), "0:755");
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/panel/index.html"), quelle("panel/index.html"));
  EXPECT_EQ(rechte("/opt/korvex-bots/panel/index.html"), "0:644");
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/panel-sprache"), "pt\n");
  EXPECT_EQ(rechte("/opt/korvex-bots/panel-sprache"), "0:644");
  EXPECT_EQ(besitzer("/opt/korvex-bots/panel/config.js"), "0:" + www_data());
  EXPECT_EQ(fakeroot_read(kOrte), panel_orte_bauen());
  EXPECT_EQ(rechte(kOrte), "0:644");
  EXPECT_EQ(fakeroot_read(std::string(kBremseDatei)), panel_bremse_bauen());
  EXPECT_EQ(rechte(std::string(kBremseDatei)), "0:644");
  EXPECT_EQ(fakeroot_read(std::string(kSperreDatei)), panel_sperre_bauen());
  EXPECT_EQ(rechte(std::string(kSperreDatei)), "0:644");
  const auto test = fakeroot_run({"fail2ban-client", "--test"});
  EXPECT_EQ(test.exit_code, 0) << test.stdout_text << test.stderr_text;
  EXPECT_TRUE(hat_zeile(protokoll.neu(), "systemctl enable --now fail2ban")) << protokoll.neu();

  // Nowhere in the clear: command lines seen during the run, the shims' log, any file the server root wrote.
  const std::string ps = fakeroot_read(ordner + "/ps");
  EXPECT_NE(ps.find("bash -s"), std::string::npos) << "die Probe sah den Lauf nicht";
  EXPECT_EQ(ps.find(kPasswort), std::string::npos);
  EXPECT_EQ(protokoll.neu().find(kPasswort), std::string::npos);
  // Every file written since the run began, but the sampler's own.
  const auto fund = fakeroot_run(
      {"bash", "-c",
       "find /etc /opt /var /root /run /usr/local -path " + ordner + " -prune -o -type f -newer " + ordner +
           "/beginn -print0 2>/dev/null | xargs -0 -r grep -lF -- '" + std::string(kPasswort) + "'; true"});
  EXPECT_EQ(fund.stdout_text, "");
  EXPECT_NE(fakeroot_run({"bash", "-c", "find /etc/nginx -type f -newer " + ordner + "/beginn"}).stdout_text.find(kHtpasswd),
            std::string::npos);
  einrichten("rm -rf " + ordner);
}

TEST_F(FakerootPanelEinrichtung, D_ARepeatWithoutPasswordKeepsTheLogin) {
  const std::string vorher = fakeroot_read(kHtpasswd);
  einrichten("echo alt >" + kOrte);
  const auto out = server->run(skript(std::nullopt));
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_EQ(fakeroot_read(kHtpasswd), vorher);
  EXPECT_EQ(fakeroot_read(kOrte), panel_orte_bauen());
  EXPECT_EQ(panel_abruf("/panel/", "trader:" + std::string(kPasswort)).stdout_text, "200");
}

TEST_F(FakerootPanelEinrichtung, E_WithoutFail2banThePanelStillWorks) {
  einrichten("mv /usr/bin/fail2ban-client /usr/bin/fail2ban-client.weg\nrm -f " + std::string(kSperreDatei));
  Protokoll protokoll;
  const auto out = server->run(skript(std::nullopt));
  einrichten("mv /usr/bin/fail2ban-client.weg /usr/bin/fail2ban-client");
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "SPERRE_FEHLT")) << out.stdout;
  EXPECT_TRUE(hat_zeile(protokoll.neu(), "apt-get install -y -q fail2ban")) << protokoll.neu();
  EXPECT_FALSE(vorhanden(std::string(kSperreDatei)));
}

TEST_F(FakerootPanelEinrichtung, F_RefusalsLeaveTheServersPanelAlone) {
  struct Fall {
    std::string name;
    std::string anlegen;  // and its removal afterwards
    std::string weg;
    int code;
    std::string marker;
    bool orte_bleiben;
  };
  const std::vector<Fall> faelle = {
      {"foreign /panel", "printf 'server {\\n  listen 8081;\\n  location /panel/ { return 204; }\\n}\\n' "
                         ">/etc/nginx/conf.d/fremd.conf",
       "rm -f /etc/nginx/conf.d/fremd.conf", 8, "WEG_BELEGT", true},
      {"foreign = /panel", "printf 'server {\\n  listen 8081;\\n  location = /panel { return 204; }\\n}\\n' "
                           ">/etc/nginx/sites-enabled/fremd",
       "rm -f /etc/nginx/sites-enabled/fremd", 8, "WEG_BELEGT", true},
      {"broken include", "echo 'kaputt kaputt;' >/etc/nginx/korvex-bots.d/kaputt.conf",
       "rm -f /etc/nginx/korvex-bots.d/kaputt.conf", 5, "NGINX_FEHLER", false},
  };
  for (const auto& f : faelle) {
    einrichten(f.anlegen);
    const auto out = server->run(skript(std::string("Neues!Passwort~1")));
    einrichten(f.weg);
    EXPECT_EQ(out.exit_code, f.code) << f.name << "\n" << ausgabe(out);
    EXPECT_TRUE(hat_zeile(out.stdout, f.marker)) << f.name << "\n" << out.stdout;
    EXPECT_EQ(vorhanden(kOrte), f.orte_bleiben) << f.name;
    EXPECT_TRUE(vorhanden(std::string(kBremseDatei))) << f.name;
  }
  // Before the nginx test the new password was already written (the Part's order); a new run brings the location back.
  const auto out = server->run(skript(std::string(kPasswort)));
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_EQ(panel_abruf("/panel/", "trader:" + std::string(kPasswort)).stdout_text, "200");
}

TEST_F(FakerootPanelEinrichtung, G_ACatchAllBehindAnotherLoginIsNotThePanel) {
  einrichten(
      "printf 'alt:%s\\n' \"$(echo alt-passwort-1 | openssl passwd -6 -stdin)\" >/etc/nginx/alt.htpasswd\n"
      "cat >/etc/nginx/conf.d/alt.conf <<'EOF'\n"
      "server {\n"
      "    listen 443 ssl;\n"
      "    server_name 127.0.0.1;\n"
      "    ssl_certificate     /etc/ssl/korvex/bots.crt;\n"
      "    ssl_certificate_key /etc/ssl/korvex/bots.key;\n"
      "    location / {\n"
      "        auth_basic \"Altes Panel\";\n"
      "        auth_basic_user_file /etc/nginx/alt.htpasswd;\n"
      "    }\n"
      "}\n"
      "EOF\n"
      "nginx -t\nnginx -s reload\n");
  // nginx's workers take up the reload a moment later; 120 s only guard against a hang.
  std::string vorher = panel_abruf("/panel/", std::nullopt, true).stdout_text;
  for (const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       vorher.find("Altes Panel") == std::string::npos && std::chrono::steady_clock::now() < bis;) {
    fakeroot_run({"sleep", "0.1"});
    vorher = panel_abruf("/panel/", std::nullopt, true).stdout_text;
  }
  ASSERT_NE(vorher.find("realm=\"Altes Panel\""), std::string::npos) << vorher;
  const auto out = server->run(skript(std::nullopt));
  einrichten("rm -f /etc/nginx/conf.d/alt.conf /etc/nginx/alt.htpasswd\nnginx -s reload");
  EXPECT_EQ(out.exit_code, 9) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "WEG_ANTWORTET_NICHT 401")) << out.stdout;
  EXPECT_EQ(panel_fehlertext(out.exit_code, out.stdout),
            "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 401).");
}

}  // namespace
}  // namespace korvex::web_panel
