// The update command on bots installed by the install script in the
// throw-away server root, through the application's runner and the server's
// sshd: a healthy bot, a bot whose new version does not start, a folder the
// app did not install, and refusals that never open an SSH session.
#include <functional>
#include <string>
#include <vector>

#include "support/fehler_text.hpp"

#include "bot_wartung_helfer.hpp"
#include "modules/bot_einrichtung/bot_wartung.hpp"

namespace korvex::server_skripte {
namespace {

using namespace wartung_helfer;
using bot_einrichtung::bot_aktualisieren;

// The earlier version of the bot "alt": a stand-in web service that answers
// every path and reads no configuration.
constexpr std::string_view kAlterWebhook = R"(from fastapi import FastAPI

app = FastAPI()


@app.get("/{rest:path}")
def antwort(rest):
    return {"version": "alt"}
)";

// This version's program with its web service changed by `aendern`.
std::vector<Programmdatei> programm_mit(const std::function<std::string(std::string)>& aendern) {
  auto programm = bot_programm();
  for (auto& datei : programm)
    if (datei.name == "webhook.py") datei.inhalt = aendern(datei.inhalt);
  return programm;
}

class FakerootBotAktualisieren : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    for (const auto& [slug, port] : {std::pair<std::string, std::uint16_t>{"gesund", 8131}, {"alt", 8132}}) {
      const auto out = server->run(installationsskript(slug, port), kLimitInstallUpdate);
      ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << slug << ausgabe(out);
    }
    // "alt" runs its earlier version; the new one will not start there, as
    // its configuration is closed to the bot's user.
    einrichten("cd /opt/korvex-bots/alt\ncat >webhook.py <<'EOF'\n" + std::string(kAlterWebhook) +
               "EOF\nchown korvex:korvex webhook.py\nchown root:root config.json\nsystemctl restart korvex-bot-alt\n");
    ASSERT_TRUE(lauscht_bald(8132));
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  void SetUp() override { sql(*server, "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('waechter_aktiv', 'nein')"); }

  App& app() { return server->data.app; }
  // The application's own runner.
  SshLaeufer ssh{server->data.app};
};
test::FakerootServer* FakerootBotAktualisieren::server = nullptr;

TEST_F(FakerootBotAktualisieren, AHealthyBotIsUpdated) {
  // Port, trailing slashes and the host's case do not matter.
  const auto id = bot_eintragen(*server, "Gesund", "https://127.0.0.1:443/gesund//");
  Eintraege eintraege(*server);
  std::string script;
  ZaehlenderLaeufer lauf(*server, [&](std::string s) { return script = s; });
  const auto antwort = bot_aktualisieren(app(), zustand(*server), id, lauf);
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(script, aktualisierungsskript("gesund"));
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_updated"}, {"p", {{"name", "Gesund"}}}, {"category", "bot"}}}));
  EXPECT_EQ(einstellung(*server, "waechter_aktiv"), "ja");
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/gesund/webhook.py"), quelle("webhook.py"));
  EXPECT_TRUE(laeuft_unit("korvex-bot-gesund.service"));
}

TEST_F(FakerootBotAktualisieren, BothNotFromTheAppAndFertigCountAsSuccess) {
  const auto id = bot_eintragen(*server, "Beides", "https://127.0.0.1/gesund");
  Eintraege eintraege(*server);
  ZaehlenderLaeufer lauf(*server, [](std::string s) { return "echo NICHT_VON_DER_APP\n" + s; });
  const auto antwort = bot_aktualisieren(app(), zustand(*server), id, lauf);
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(eintraege.neu().at(0)["k"], "bot_updated");
}

TEST_F(FakerootBotAktualisieren, ANewVersionThatDoesNotStartLeavesTheEarlierOneRunning) {
  const auto id = bot_eintragen(*server, "Alt", "https://127.0.0.1/alt");
  Eintraege eintraege(*server);
  const std::string text = "„Alt“ startete mit der neuen Fassung nicht — die bisherige läuft wieder.";
  const auto antwort = bot_aktualisieren(app(), zustand(*server), id, ssh);
  EXPECT_EQ(test::fehler_text(antwort), text);
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_update_failed"}, {"p", {{"name", "Alt"}, {"error", text}}}, {"category", "bot"}}}));
  // The script printed no watcher line: the flag stays as it was.
  EXPECT_EQ(einstellung(*server, "waechter_aktiv"), "nein");
  const auto status = fakeroot_run({"curl", "-s", "--max-time", "10", "http://127.0.0.1:8132/alt/status"});
  EXPECT_EQ(status.stdout_text, "{\"version\":\"alt\"}");
}

TEST_F(FakerootBotAktualisieren, ANewVersionWhoseStartTakesLongAndThenFailsLeavesTheEarlierOneRunning) {
  // Active for 6 s without ever answering, then gone: longer than the 3 s that
  // systemd's view alone would take for a running bot.
  const auto programm = programm_mit([](std::string) { return "import time\ntime.sleep(6)\nraise SystemExit(1)\n"; });
  const auto id = bot_eintragen(*server, "Alt", "https://127.0.0.1/alt/");
  Eintraege eintraege(*server);
  std::string gebaut;
  ZaehlenderLaeufer lauf(*server, [&](std::string s) {
    gebaut = s;
    return aktualisierungsskript_bauen("alt", programm).value();
  });
  const std::string text = "„Alt“ startete mit der neuen Fassung nicht — die bisherige läuft wieder.";
  EXPECT_EQ(test::fehler_text(bot_aktualisieren(app(), zustand(*server), id, lauf)), text);
  EXPECT_EQ(gebaut, aktualisierungsskript("alt"));
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_update_failed"}, {"p", {{"name", "Alt"}, {"error", text}}}, {"category", "bot"}}}));
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/alt/webhook.py"), kAlterWebhook);
  EXPECT_TRUE(laeuft_unit("korvex-bot-alt.service"));
  const auto status = fakeroot_run({"curl", "-s", "--max-time", "10", "http://127.0.0.1:8132/alt/status"});
  EXPECT_EQ(status.stdout_text, "{\"version\":\"alt\"}");
}

TEST_F(FakerootBotAktualisieren, ANewVersionThatStartsSlowlyButAnswersIsUpdated) {
  // 6 s before it even loads: past the first attempts, well within the twenty.
  const auto programm = programm_mit([](std::string text) { return "import time\ntime.sleep(6)\n" + text; });
  const auto id = bot_eintragen(*server, "Langsam", "https://127.0.0.1/gesund/");
  Eintraege eintraege(*server);
  ZaehlenderLaeufer lauf(*server, [&](std::string) { return aktualisierungsskript_bauen("gesund", programm).value(); });
  const auto antwort = bot_aktualisieren(app(), zustand(*server), id, lauf);
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_updated"}, {"p", {{"name", "Langsam"}}}, {"category", "bot"}}}));
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/gesund/webhook.py"), "import time\ntime.sleep(6)\n" + quelle("webhook.py"));
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/gesund/webhook.py.vorher"));
  // The new version itself answers: its 401 to a request without password.
  const auto code = fakeroot_run({"curl", "-s", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
                                  "http://127.0.0.1:8131/gesund/status"});
  EXPECT_EQ(code.stdout_text, "401");
}

TEST_F(FakerootBotAktualisieren, AFolderWithoutConfigWasNotInstalledByTheApp) {
  einrichten("mkdir -p /opt/korvex-bots/fremd");
  const auto id = bot_eintragen(*server, "Fremd", "https://127.0.0.1/fremd");
  Eintraege eintraege(*server);
  const std::string text = "„Fremd“ wurde nicht von dieser App eingerichtet — er bleibt, wie er ist.";
  EXPECT_EQ(test::fehler_text(bot_aktualisieren(app(), zustand(*server), id, ssh)), text);
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_update_failed"}, {"p", {{"name", "Fremd"}, {"error", text}}}, {"category", "bot"}}}));
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/fremd/webhook.py"));
}

TEST_F(FakerootBotAktualisieren, RefusalsBeforeTheScriptOpenNoSessionAndWriteNoEntry) {
  struct Fall {
    std::string base_url;  // empty: no row
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"https://andere.example/gesund", "„Weit“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren."},
      {"https://127.0.0.1/gesund/extra", "„Weit“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren."},
      {"https://127.0.0.1/panel", "„Weit“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren."},
      {"", "Bot nicht gefunden"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.base_url);
    const auto id = fall.base_url.empty() ? 999999 : bot_eintragen(*server, "Weit", fall.base_url);
    Eintraege eintraege(*server);
    const auto sitzungen = ssh_sitzungen();
    ZaehlenderLaeufer lauf(*server);
    EXPECT_EQ(test::fehler_text(bot_aktualisieren(app(), zustand(*server), id, lauf)), fall.erwartet);
    EXPECT_EQ(lauf.laeufe, 0);
    EXPECT_EQ(ssh_sitzungen(), sitzungen);
    EXPECT_TRUE(eintraege.neu().empty());
    EXPECT_EQ(einstellung(*server, "waechter_aktiv"), "nein");
    if (!fall.base_url.empty()) sql(*server, "DELETE FROM bot_instances WHERE id = " + std::to_string(id));
  }
}

TEST_F(FakerootBotAktualisieren, TheSessionsAreCountedFromSshdsLog) {
  // The refusals above count on this: a run through the runner is one accepted login.
  const auto sitzungen = ssh_sitzungen();
  server->run("echo hallo\n");
  EXPECT_EQ(ssh_sitzungen(), sitzungen + 1);
}

}  // namespace
}  // namespace korvex::server_skripte
