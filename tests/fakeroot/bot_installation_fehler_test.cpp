// Install failures after the first change, in the throw-away server root:
// nginx refusing the configuration, a unit that never starts, a server that
// counts as prepared but serves nothing on 443. Each leaves no unit, snippet
// or bot folder behind and no bot running.
#include <string>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

class FakerootBotInstallationFehler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  static void nichts_bleibt(const std::string& slug, std::uint16_t port) {
    EXPECT_FALSE(vorhanden("/opt/korvex-bots/" + slug));
    EXPECT_FALSE(vorhanden("/etc/systemd/system/korvex-bot-" + slug + ".service"));
    EXPECT_FALSE(vorhanden("/etc/nginx/korvex-bots.d/" + slug + ".conf"));
    EXPECT_FALSE(laeuft_unit("korvex-bot-" + slug + ".service"));
    EXPECT_EQ(prozesse().find("--port " + std::to_string(port)), std::string::npos) << prozesse();
  }
};
test::FakerootServer* FakerootBotInstallationFehler::server = nullptr;

TEST_F(FakerootBotInstallationFehler, BrokenIncludeRemovesWhatWasWritten) {
  einrichten("echo 'include /etc/nginx/gibt-es-nicht.conf;' >/etc/nginx/korvex-bots.d/fremd-kaputt.conf");
  Protokoll protokoll;
  const auto out = server->run(installationsskript("kaputt", 8170), kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 5) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "NGINX_FEHLER")) << ausgabe(out);
  nichts_bleibt("kaputt", 8170);
  // Nothing was started or reloaded.
  const std::string log = protokoll.neu();
  EXPECT_EQ(log.find("systemctl enable"), std::string::npos) << log;
  EXPECT_EQ(log.find("systemctl reload nginx"), std::string::npos) << log;
  einrichten("rm /etc/nginx/korvex-bots.d/fremd-kaputt.conf");
}

TEST_F(FakerootBotInstallationFehler, AUnitThatNeverStartsIsRolledBackWithItsJournal) {
  einrichten(
      "touch /run/fakeroot/nostart/korvex-bot-stumm.service\n"
      "for i in $(seq 15); do echo \"Zeile $i\"; done >/run/fakeroot/journal/korvex-bot-stumm.service.log\n");
  Protokoll protokoll;
  const auto out = server->run(installationsskript("stumm", 8171), kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 7) << ausgabe(out);
  std::vector<std::string> erwartet;
  for (int i = 4; i <= 15; ++i) erwartet.push_back("Zeile " + std::to_string(i));
  EXPECT_EQ(zeilen_nach(out.stdout, "DIENST_STARTET_NICHT"), erwartet) << ausgabe(out);
  nichts_bleibt("stumm", 8171);
  EXPECT_NE(protokoll.neu().find("systemctl disable --now korvex-bot-stumm.service"), std::string::npos);
  EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", "--quiet", "korvex-bot-stumm.service"}).exit_code, 1);
}

TEST_F(FakerootBotInstallationFehler, NoHttpsSiteAnswersWithCode000AndRollsBack) {
  // Marked as prepared by a conf.d file, but the own 443 site is gone.
  einrichten(
      "mv /etc/nginx/sites-enabled/korvex-bots /run/korvex-bots.link\n"
      "echo '# korvex-bots.d' >/etc/nginx/conf.d/markiert.conf\n"
      "systemctl reload nginx\n");
  Protokoll protokoll;
  const auto out = server->run(installationsskript("still", 8172), kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 9) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "WEG_ANTWORTET_NICHT 000")) << ausgabe(out);
  nichts_bleibt("still", 8172);
  // The bot had been up; the roll-back stopped it and reloaded nginx without its snippet.
  const std::string log = protokoll.neu();
  EXPECT_NE(log.find("systemctl disable --now korvex-bot-still.service"), std::string::npos) << log;
  einrichten(
      "rm /etc/nginx/conf.d/markiert.conf\n"
      "mv /run/korvex-bots.link /etc/nginx/sites-enabled/korvex-bots\n"
      "systemctl reload nginx\n");
}

}  // namespace
}  // namespace korvex::server_skripte
