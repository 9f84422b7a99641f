// The update script in the throw-away server root on an installed bot: a
// folder not installed by the app is left alone, nor a bot whose unit names
// no port; a second update changes no web-server file, snippets of earlier
// versions get their rate limits and X-Real-IP, and a limit that nginx
// refuses leaves the old snippet.
#include <string>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

constexpr std::uint16_t kPort = 8110;
const std::string kSnippet = "/etc/nginx/korvex-bots.d/upd.conf";

class FakerootBotAktualisierung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    const auto out = server->run(installationsskript("upd", kPort), kLimitInstallUpdate);
    ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootBotAktualisierung::server = nullptr;

// The snippet as versions before the rate limits (and before X-Real-IP) wrote it.
std::string alter_snippet(bool mit_real_ip) {
  std::string text = bot_snippet_bauen("upd", kPort);
  const auto ohne = [&](const std::string& zeile) {
    for (auto at = text.find(zeile); at != std::string::npos; at = text.find(zeile)) text.erase(at, zeile.size());
  };
  ohne("        limit_req zone=korvex_bots burst=20 nodelay;\n");
  ohne("        limit_req zone=korvex_status burst=60 nodelay;\n");
  if (!mit_real_ip) ohne("        proxy_set_header X-Real-IP $remote_addr;\n");
  return text;
}

void snippet_setzen(const std::string& text) {
  einrichten("cat >" + kSnippet + " <<'EOF'\n" + text + "EOF\nnginx -t 2>/dev/null\nsystemctl reload nginx\n");
}

TEST_F(FakerootBotAktualisierung, AFolderWithoutConfigIsLeftAlone) {
  einrichten("mkdir -p /opt/korvex-bots/fremd && echo 'print(1)' >/opt/korvex-bots/fremd/bot.py");
  const std::string vorher = baum();
  const auto out = server->run(aktualisierungsskript("fremd"), kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 0) << ausgabe(out);
  EXPECT_EQ(zeilen(out.stdout), std::vector<std::string>{"NICHT_VON_DER_APP"});
  EXPECT_FALSE(skript_marker::fertig(out.stdout, out.exit_code));
  EXPECT_EQ(baum(), vorher);
}

TEST_F(FakerootBotAktualisierung, AUnitWithoutItsPortStopsTheUpdateBeforeAnyChange) {
  // Without the port the bot's answer cannot be checked.
  const std::string unit = "/etc/systemd/system/korvex-bot-upd.service";
  einrichten("cp -p " + unit + " /run/upd.unit\nsed -i 's/ --port [0-9]*//' " + unit + "\n");
  const std::string vorher = baum();
  const auto out = server->run(aktualisierungsskript("upd"), kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 1) << ausgabe(out);
  EXPECT_EQ(out.stdout, "");
  EXPECT_NE(out.stderr.find("Kein Port in " + unit), std::string::npos) << ausgabe(out);
  EXPECT_EQ(baum(), vorher);
  einrichten("cp -p /run/upd.unit " + unit + "\n");
}

TEST_F(FakerootBotAktualisierung, ASecondUpdateChangesNoWebServerFile) {
  const auto erst = server->run(aktualisierungsskript("upd"), kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(erst.stdout, erst.exit_code)) << ausgabe(erst);
  const auto nginx_vorher = fakeroot_run({"bash", "-c", "find /etc/nginx -printf '%p %m %T@\\n' | sort"}).stdout_text;
  Protokoll protokoll;
  const auto zweit = server->run(aktualisierungsskript("upd"), kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(zweit.stdout, zweit.exit_code)) << ausgabe(zweit);
  EXPECT_EQ(fakeroot_run({"bash", "-c", "find /etc/nginx -printf '%p %m %T@\\n' | sort"}).stdout_text, nginx_vorher);
  const std::string log = protokoll.neu();
  EXPECT_EQ(log.find("systemctl reload nginx"), std::string::npos);
  // The libraries move up within the ranges at every update, before the program changes.
  const auto pip = log.find("pip install -q --disable-pip-version-check --upgrade -r /opt/korvex-bots/requirements.txt\n");
  EXPECT_NE(pip, std::string::npos) << log;
  EXPECT_LT(pip, log.find("systemctl restart korvex-bot-upd")) << log;
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/requirements.txt"), quelle("requirements.txt"));
  EXPECT_EQ(skript_marker::waechter_stand_lesen(zweit.stdout), skript_marker::WaechterStand::an);
  EXPECT_FALSE(hat_zeile(zweit.stdout, "BREMSE_UEBERSPRUNGEN"));
  // The new program runs; no backup is left.
  EXPECT_TRUE(laeuft_unit("korvex-bot-upd.service"));
  EXPECT_EQ(fakeroot_run({"bash", "-c", "ls /opt/korvex-bots/upd/*.vorher"}).exit_code, 2);
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/upd/webhook.py"), quelle("webhook.py"));
  EXPECT_EQ(https_code("/upd/status"), "401");
}

TEST_F(FakerootBotAktualisierung, AnOldSnippetGetsItsLimitsAndTheCallersAddress) {
  snippet_setzen(alter_snippet(false));
  einrichten("rm /etc/nginx/conf.d/korvex-bremse.conf\nnginx -t 2>/dev/null\n");
  const auto out = server->run(aktualisierungsskript("upd"), kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_FALSE(hat_zeile(out.stdout, "BREMSE_UEBERSPRUNGEN"));
  EXPECT_EQ(fakeroot_read(kSnippet), bot_snippet_bauen("upd", kPort));
  EXPECT_EQ(fakeroot_read("/etc/nginx/conf.d/korvex-bremse.conf"), bremse_bauen());
  EXPECT_EQ(rechte("/etc/nginx/conf.d/korvex-bremse.conf"), "0:644");
  EXPECT_FALSE(vorhanden(kSnippet + ".vorher"));
  EXPECT_EQ(https_code("/upd/status"), "401");
}

TEST_F(FakerootBotAktualisierung, LimitsNginxRefusesLeaveTheOldSnippet) {
  // Without conf.d in nginx.conf the zones are unknown: the limit lines fail the test.
  const std::string alt = alter_snippet(true);
  einrichten("cp -p /etc/nginx/nginx.conf /run/nginx.conf.vorher\n"
             "sed -i '\\|include /etc/nginx/conf.d/\\*.conf;|d' /etc/nginx/nginx.conf\n");
  snippet_setzen(alt);
  const auto out = server->run(aktualisierungsskript("upd"), kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "BREMSE_UEBERSPRUNGEN")) << ausgabe(out);
  EXPECT_EQ(fakeroot_read(kSnippet), alt);
  EXPECT_FALSE(vorhanden(kSnippet + ".vorher"));
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);
  einrichten("cp -p /run/nginx.conf.vorher /etc/nginx/nginx.conf\n");
  snippet_setzen(bot_snippet_bauen("upd", kPort));
}

}  // namespace
}  // namespace korvex::server_skripte
