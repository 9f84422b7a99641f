// The removal command on bots installed by the install script in the
// throw-away server root: an open position refuses and keeps the row, a flat
// bot goes from the server and the registry, a bot without a stored server
// or elsewhere goes from the registry only, and a server that does not
// answer keeps everything.
#include <string>

#include "support/fehler_text.hpp"

#include "bot_wartung_helfer.hpp"
#include "modules/bot_einrichtung/bot_wartung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "support/log_capture.hpp"

namespace korvex::server_skripte {
namespace {

using namespace wartung_helfer;
using bot_einrichtung::bot_entfernen;

// Two bots are installed once for all tests. "offen" has an open position and must outlive each
// test, which is why its config.json is checked again and again; "flach" is used up by the one
// test that removes it. Each test adds its own registry row, so several rows may point to the same
// bot on the server.
class FakerootBotEntfernen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    for (const auto& [slug, port] : {std::pair<std::string, std::uint16_t>{"offen", 8151}, {"flach", 8152}}) {
      const auto out = server->run(installationsskript(slug, port), kLimitInstallUpdate);
      ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << slug << ausgabe(out);
    }
    // A stand-in that never writes status.json keeps the position set by hand.
    stiller_bot("offen");
    ASSERT_TRUE(lauscht_bald(8151)) << lauscher();
    status_setzen("offen", "{\"position\": \"LONG\", \"running\": true}");
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  // The runner below is built anew for each test, which works because the suite set-up has already
  // created the server.
  App& app() { return server->data.app; }
  // The application's own runner.
  SshLaeufer ssh{server->data.app};
  std::int64_t zeilen(std::int64_t id) {
    return zaehle(*server, "SELECT COUNT(*) FROM bot_instances WHERE id = " + std::to_string(id));
  }
  // The id is quoted because bot_events is asked for it as text, unlike the numeric id of
  // bot_instances.
  std::int64_t ereignisse(std::int64_t id) {
    return zaehle(*server, "SELECT COUNT(*) FROM bot_events WHERE bot_id = '" + std::to_string(id) + "'");
  }
  // Two events, so a removal that took only one of them would still show.
  void ereignisse_anlegen(std::int64_t id) {
    sql(*server, "INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('" + std::to_string(id) +
                     "', 'offline', '2026-01-01 00:00:00'), ('" + std::to_string(id) +
                     "', 'online', '2026-01-01 00:01:00')");
  }
};
test::FakerootServer* FakerootBotEntfernen::server = nullptr;

TEST_F(FakerootBotEntfernen, AnOpenPositionRefusesAndKeepsTheRow) {
  const auto id = bot_eintragen(*server, "Offen", "https://127.0.0.1/offen");
  // Created after the row and directly before the call; the list compared below must hold exactly
  // one entry.
  Eintraege eintraege(*server);
  // The caller and the activity log must get the same words, so one text serves both checks.
  const std::string text =
      "„Offen“ hat noch eine offene Position. Bitte zuerst im Tab „Bots“ mit „⏹ Stop“ schließen, dann entfernen. Auf "
      "dem Server hat sich nichts geändert.";
  EXPECT_EQ(test::fehler_text(bot_entfernen(app(), zustand(*server), id, ssh)), text);
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_remove_failed"}, {"p", {{"name", "Offen"}, {"error", text}}}, {"category", "bot"}}}));
  EXPECT_EQ(zeilen(id), 1);
  EXPECT_TRUE(vorhanden("/opt/korvex-bots/offen/config.json"));
  // The refusal must come before the bot is stopped, not only before its files go.
  EXPECT_TRUE(laeuft_unit("korvex-bot-offen.service"));
}

TEST_F(FakerootBotEntfernen, AFlatBotGoesFromTheServerAndTheRegistry) {
  const auto id = bot_eintragen(*server, "Flach", "https://127.0.0.1/flach");
  ereignisse_anlegen(id);
  Eintraege eintraege(*server);
  test::LogCapture log({bot_einrichtung::kLogTarget});
  const auto antwort = bot_entfernen(app(), zustand(*server), id, ssh);
  ASSERT_TRUE(antwort) << antwort.error();
  // The result has two levels: an error means that nothing was removed, and the value says whether
  // the bot also went from the server. Here it is true, in the test below false.
  EXPECT_TRUE(*antwort);
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/flach"));
  EXPECT_FALSE(vorhanden("/etc/systemd/system/korvex-bot-flach.service"));
  EXPECT_FALSE(vorhanden("/etc/nginx/korvex-bots.d/flach.conf"));
  EXPECT_FALSE(laeuft_unit("korvex-bot-flach.service"));
  // The remaining configuration must still load without the bot's snippet.
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);
  EXPECT_EQ(zeilen(id), 0);
  EXPECT_EQ(ereignisse(id), 0);
  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                 {{"k", "bot_removed"}, {"p", {{"name", "Flach"}}}, {"category", "bot"}}}));
  EXPECT_TRUE(log.contains("info korvex_core_lib::modules::bot_einrichtung: Bot Flach entfernt (vom Server: true)"))
      << log.text();
}

TEST_F(FakerootBotEntfernen, WithoutAServerOrElsewhereOnlyTheRowGoes) {
  struct Fall {
    std::string base_url;
    bool ohne_server;
  };
  // "Offen" keeps its row above: these are other spellings of its address.
  const Fall faelle[] = {{"https://127.0.0.1:443/offen", true},
                         {"https://andere.example/offen", false},
                         {"https://127.0.0.1/offen/mehr", false}};
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.base_url);
    const auto id = bot_eintragen(*server, "Nur Liste", fall.base_url);
    ereignisse_anlegen(id);
    if (fall.ohne_server) {
      ASSERT_TRUE(credential_store::delete_credential("server_host"));
      // Makes sure the case really starts without a usable host.
      ASSERT_FALSE(server_zugang::validated_server_host());
    }
    Eintraege eintraege(*server);
    // Counted twice: the runner counts the scripts given to it, the sessions would also show a
    // login made past it.
    const auto sitzungen = ssh_sitzungen();
    ZaehlenderLaeufer lauf(*server);
    test::LogCapture log({bot_einrichtung::kLogTarget});
    const auto antwort = bot_entfernen(app(), zustand(*server), id, lauf);
    // The host is put back before the first check, because a failed ASSERT leaves the test and the
    // ones after it would have no server.
    if (fall.ohne_server) {
      ASSERT_TRUE(server_zugang::save_server_zugang(app(), "127.0.0.1", "root"));
    }
    ASSERT_TRUE(antwort) << antwort.error();
    EXPECT_FALSE(*antwort);
    EXPECT_EQ(lauf.laeufe, 0);
    EXPECT_EQ(ssh_sitzungen(), sitzungen);
    EXPECT_EQ(zeilen(id), 0);
    EXPECT_EQ(ereignisse(id), 0);
    EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{
                                   {{"k", "bot_removed"}, {"p", {{"name", "Nur Liste"}}}, {"category", "bot"}}}));
    EXPECT_TRUE(log.contains("Bot Nur Liste entfernt (vom Server: false)")) << log.text();
    // The last two addresses resemble that of "offen", whose folder must not be touched on their
    // account.
    EXPECT_TRUE(vorhanden("/opt/korvex-bots/offen/config.json"));
  }
}

TEST_F(FakerootBotEntfernen, AServerThatDoesNotAnswerKeepsEverything) {
  // With the slash at the end the address still counts as the bot on this server. Otherwise only
  // the row would go, as above, and no error would come.
  const auto id = bot_eintragen(*server, "Offen", "https://127.0.0.1/offen/");
  // Waits until port 22 is free, so the command cannot reach an sshd that is still going down.
  einrichten("kill $(cat /run/sshd.pid)\nfakeroot-warte 120 bash -c \"! ss -ltnH | grep -q '127.0.0.1:22 '\"");
  Eintraege eintraege(*server);
  const auto antwort = bot_entfernen(app(), zustand(*server), id, ssh);
  // Started again before the checks, so a failure here leaves later tests a working server.
  einrichten("/usr/sbin/sshd -f /run/fakeroot/sshd_config -E /var/log/auth.log");
  ASSERT_FALSE(antwort);
  EXPECT_TRUE(antwort.error().ends_with(" Der Bot ist noch nicht entfernt.")) << antwort.error();
  // Something must stand before the fixed sentence, namely the cause of the failure.
  EXPECT_GT(antwort.error().size(), std::string_view(" Der Bot ist noch nicht entfernt.").size());
  const auto neu = eintraege.neu();
  ASSERT_EQ(neu.size(), 1u);
  EXPECT_EQ(neu[0]["k"], "bot_remove_failed");
  EXPECT_EQ(neu[0]["p"]["error"], antwort.error());
  EXPECT_EQ(zeilen(id), 1);
  EXPECT_TRUE(vorhanden("/opt/korvex-bots/offen/config.json"));
}

}  // namespace
}  // namespace korvex::server_skripte
