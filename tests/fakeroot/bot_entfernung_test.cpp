// The removal script in the throw-away server root with a control panel
// installed: an open position refuses without a change, also when it appears
// while the bot stops (the bot then runs again); otherwise folder, unit and
// snippet go, nginx reloads and the panel list loses the bot; a refused nginx
// test is reported and the removal still ends with FERTIG.
#include <algorithm>
#include <string>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

// Five bots are installed once and used up step by step. "eins" is first refused and later
// removed, "vier" must survive its test, and "fuenf" goes last. The panel counts in the third test
// hold only while the tests before it have removed nothing, so the order is part of the test.
class FakerootBotEntfernung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    // The old text makes it visible in ist_weg that the panel page was replaced by the one from
    // the sources.
    einrichten("mkdir -p /opt/korvex-bots/panel && echo alt >/opt/korvex-bots/panel/index.html");
    std::uint16_t port = 8120;
    // The ports follow the order of the list: "eins" gets 8120, "vier" 8123 and "fuenf" 8124. The
    // tests below wait for these numbers.
    for (const std::string slug : {"eins", "zwei", "drei", "vier", "fuenf"}) {
      const auto out = server->run(installationsskript(slug, port++), kLimitInstallUpdate);
      ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << slug << ausgabe(out);
    }
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  // Uses EXPECT throughout, so one run shows everything that was left behind. A stopped unit is
  // not enough: it must no longer be enabled either, or it would return at the next boot.
  static void ist_weg(const std::string& slug, const ssh_eingebaut::ScriptOutput& out) {
    EXPECT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
    EXPECT_FALSE(vorhanden("/opt/korvex-bots/" + slug));
    EXPECT_FALSE(vorhanden("/etc/systemd/system/korvex-bot-" + slug + ".service"));
    EXPECT_FALSE(vorhanden("/etc/nginx/korvex-bots.d/" + slug + ".conf"));
    EXPECT_FALSE(laeuft_unit("korvex-bot-" + slug + ".service"));
    EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", "--quiet", "korvex-bot-" + slug + ".service"}).exit_code, 1);
    // The closing quote belongs to the pattern, so a longer slug with the same beginning would not
    // match.
    EXPECT_EQ(fakeroot_read("/opt/korvex-bots/panel/config.js").find("\"slug\": \"" + slug + "\""), std::string::npos);
    EXPECT_EQ(fakeroot_read("/opt/korvex-bots/panel/index.html"), quelle("panel/index.html"));
  }
};
test::FakerootServer* FakerootBotEntfernung::server = nullptr;

TEST_F(FakerootBotEntfernung, AnOpenPositionRefusesWithoutAChange) {
  // The installed bot writes what the exchange says into status.json at every
  // beat; a stand-in that never writes keeps the position set by hand.
  stiller_bot("eins");
  ASSERT_TRUE(lauscht_bald(8120)) << lauscher();
  for (const std::string position : {"LONG", "SHORT"}) {
    status_setzen("eins", "{\"position\": \"" + position + "\", \"running\": true}");
    // Taken after the status is set, so the test's own write does not count as a change.
    const std::string vorher_baum = baum();
    const std::string vorher_prozesse = prozesse();
    const auto out = server->run(entfernungsskript("eins"), kLimitZugangEntfernenPanel);
    EXPECT_EQ(out.exit_code, 10) << ausgabe(out);
    // The whole output is this one line, which means that no step was reported before the refusal.
    EXPECT_EQ(zeilen(out.stdout), std::vector<std::string>{"POSITION_OFFEN"});
    EXPECT_EQ(baum(), vorher_baum) << position;
    EXPECT_EQ(prozesse(), vorher_prozesse) << position;
  }
}

TEST_F(FakerootBotEntfernung, APositionOpenedWhileStoppingKeepsTheBotRunning) {
  // A stand-in that opens a position as it is being stopped.
  einrichten(
      "cat >/opt/korvex-bots/vier/webhook.py <<'EOF'\n"
      "import json\n"
      "from fastapi import FastAPI\n"
      "app = FastAPI()\n"
      "@app.on_event(\"shutdown\")\n"
      "def beim_halt():\n"
      "    with open(\"status.json\", \"w\") as datei:\n"
      "        json.dump({\"position\": \"SHORT\"}, datei)\n"
      "@app.get(\"/{rest:path}\")\n"
      "def antwort(rest):\n"
      "    return {}\n"
      "EOF\n"
      "systemctl restart korvex-bot-vier\n");
  // Flat at the start, so the script's first look lets it go on. Only the stop runs the shutdown
  // handler, which writes SHORT, and the second look must find it.
  status_setzen("vier", "{\"position\": null}");
  // The app has to be up before it is stopped, or its shutdown handler would not run.
  ASSERT_TRUE(lauscht_bald(8123)) << lauscher();
  Protokoll protokoll;
  const auto out = server->run(entfernungsskript("vier"), kLimitZugangEntfernenPanel);
  EXPECT_EQ(out.exit_code, 10) << ausgabe(out);
  EXPECT_EQ(zeilen(out.stdout), std::vector<std::string>{"POSITION_OFFEN"});
  const std::string log = protokoll.neu();
  // At the end the bot runs, just as after an early refusal. Only these two commands in the log
  // prove that it was stopped and started again.
  EXPECT_NE(log.find("systemctl disable --now korvex-bot-vier.service"), std::string::npos) << log;
  EXPECT_NE(log.find("systemctl enable --now korvex-bot-vier.service"), std::string::npos) << log;
  EXPECT_TRUE(laeuft_unit("korvex-bot-vier.service"));
  EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", "--quiet", "korvex-bot-vier.service"}).exit_code, 0);
  EXPECT_TRUE(vorhanden("/opt/korvex-bots/vier/config.json"));
  EXPECT_TRUE(vorhanden("/etc/nginx/korvex-bots.d/vier.conf"));
}

TEST_F(FakerootBotEntfernung, NoPositionRemovesTheBotAndUpdatesThePanel) {
  struct Fall {
    std::string slug;
    std::string status;  // empty: no status file
    int bleiben;
  };
  // Three forms of having no position: a text that is neither LONG nor SHORT, null, and no file at
  // all.
  const Fall faelle[] = {{"eins", "{\"position\": \"KEIN TRADE\"}", 3}, {"zwei", "{\"position\": null}", 2}, {"drei", "", 1}};
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.slug);
    if (fall.status.empty())
      einrichten("rm -f /opt/korvex-bots/" + fall.slug + "/status.json");
    else
      status_setzen(fall.slug, fall.status);
    Protokoll protokoll;
    const auto out = server->run(entfernungsskript(fall.slug), kLimitZugangEntfernenPanel);
    ist_weg(fall.slug, out);
    // vier and fuenf stay, and those not yet removed.
    EXPECT_TRUE(hat_zeile(out.stdout, "PANEL_BOTS " + std::to_string(fall.bleiben + 1))) << ausgabe(out);
    EXPECT_FALSE(hat_zeile(out.stdout, "NGINX_FEHLER"));
    EXPECT_NE(protokoll.neu().find("systemctl reload nginx"), std::string::npos);
  }
}

TEST_F(FakerootBotEntfernung, ARefusedNginxTestIsReportedAndTheRemovalGoesOn) {
  einrichten("echo 'kaputt;' >/etc/nginx/conf.d/kaputt.conf");
  Protokoll protokoll;
  const auto out = server->run(entfernungsskript("fuenf"), kLimitZugangEntfernenPanel);
  // Taken away before the checks, so a failure cannot leave nginx broken for the next test.
  einrichten("rm /etc/nginx/conf.d/kaputt.conf");
  ist_weg("fuenf", out);
  const auto z = zeilen(out.stdout);
  const auto fehler = std::find(z.begin(), z.end(), "NGINX_FEHLER");
  ASSERT_NE(fehler, z.end()) << ausgabe(out);
  // The error is a line on the way, not the end of the script.
  EXPECT_EQ(z.back(), "FERTIG");
  // After a refused test nginx is not reloaded and goes on with the configuration it has.
  EXPECT_EQ(protokoll.neu().find("systemctl reload nginx"), std::string::npos);
}

TEST_F(FakerootBotEntfernung, AFolderWithoutConfigIsLeftAlone) {
  // The position is null, so the missing config.json is the only reason left to refuse.
  einrichten("mkdir -p /opt/korvex-bots/fremd && echo '{\"position\": null}' >/opt/korvex-bots/fremd/status.json");
  const std::string vorher = baum();
  const auto out = server->run(entfernungsskript("fremd"), kLimitZugangEntfernenPanel);
  // Leaving a foreign folder alone ends with 0, unlike the 10 of an open position, so the caller
  // has to read the line as well.
  EXPECT_EQ(out.exit_code, 0) << ausgabe(out);
  EXPECT_EQ(zeilen(out.stdout), std::vector<std::string>{"NICHT_VON_DER_APP"});
  EXPECT_EQ(baum(), vorher);
}

}  // namespace
}  // namespace korvex::server_skripte
