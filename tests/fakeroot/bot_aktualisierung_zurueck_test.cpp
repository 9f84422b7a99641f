// An update whose new program never starts, in the throw-away server root,
// on a bot from before texte.py, boerse.py and zirpel_abfrage.py: the two
// files it had come back and run again (code 7); the three it never had stay
// new. When the earlier program does not come up or does not answer either,
// the script says so (code 12) with the unit's journal.
#include <algorithm>
#include <string>
#include <vector>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

const std::string kOrdner = "/opt/korvex-bots/alt";

// The earlier program: a web service that answers, and a core that does nothing.
constexpr std::string_view kAlterWebhook = R"(from fastapi import FastAPI

app = FastAPI()


@app.get("/{rest:path}")
def antwort(rest):
    return {"version": "alt"}
)";
constexpr std::string_view kAlterBot = "# die fruehere Version\n";

std::vector<Programmdatei> kaputtes_programm() {
  auto programm = bot_programm();
  for (auto& datei : programm)
    if (datei.name == "webhook.py") datei.inhalt = "raise SystemExit('startet nicht')\n";
  return programm;
}

class FakerootBotAktualisierungZurueck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    const auto out = server->run(installationsskript("alt", 8111), kLimitInstallUpdate);
    ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
    // Back to what an early version installed: two program files.
    einrichten("cd " + kOrdner + "\nrm texte.py boerse.py zirpel_abfrage.py\n"
               "cat >webhook.py <<'EOF'\n" + std::string(kAlterWebhook) + "EOF\n"
               "cat >bot.py <<'EOF'\n" + std::string(kAlterBot) + "EOF\n"
               "chown korvex:korvex webhook.py bot.py\nsystemctl restart korvex-bot-alt\n");
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootBotAktualisierungZurueck::server = nullptr;

TEST_F(FakerootBotAktualisierungZurueck, TheEarlierVersionComesBackAndRuns) {
  const auto skript = aktualisierungsskript_bauen("alt", kaputtes_programm());
  ASSERT_TRUE(skript) << skript.error();
  const auto out = server->run(*skript, kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 7) << ausgabe(out);
  EXPECT_EQ(zeilen(out.stdout), std::vector<std::string>{"DIENST_STARTET_NICHT"});

  EXPECT_EQ(fakeroot_read(kOrdner + "/webhook.py"), kAlterWebhook);
  EXPECT_EQ(fakeroot_read(kOrdner + "/bot.py"), kAlterBot);
  // What did not exist before stays new; the earlier core never imports it.
  for (const std::string datei : {"texte.py", "boerse.py", "zirpel_abfrage.py"})
    EXPECT_EQ(fakeroot_read(kOrdner + "/" + datei), quelle(datei)) << datei;
  EXPECT_EQ(fakeroot_run({"bash", "-c", "ls " + kOrdner + "/*.vorher"}).exit_code, 2);
  EXPECT_TRUE(laeuft_unit("korvex-bot-alt.service"));
  const auto antwort = fakeroot_run({"curl", "-s", "--max-time", "10", "http://127.0.0.1:8111/alt/status"});
  EXPECT_EQ(antwort.stdout_text, "{\"version\":\"alt\"}");
}

TEST_F(FakerootBotAktualisierungZurueck, AnEarlierVersionThatRunsButNeverAnswersIsNoRecovery) {
  // The earlier web service stays up for 5 s without answering, then ends:
  // the restore's check asks for an answer as well, not only for 3 s up.
  const std::string stumm = "import time\ntime.sleep(5)\nraise SystemExit(1)\n";
  einrichten("cat >" + kOrdner + "/webhook.py <<'EOF'\n" + stumm + "EOF\n");
  const auto skript = aktualisierungsskript_bauen("alt", kaputtes_programm());
  ASSERT_TRUE(skript) << skript.error();
  const auto out = server->run(*skript, kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 12) << ausgabe(out);
  const auto marker = skript_marker::ausgang_lesen(out.stdout, out.exit_code);
  ASSERT_TRUE(marker) << ausgabe(out);
  EXPECT_EQ(marker->text, "ZURUECK_GESCHEITERT");
  EXPECT_FALSE(hat_zeile(out.stdout, "DIENST_STARTET_NICHT"));
  EXPECT_EQ(fakeroot_read(kOrdner + "/webhook.py"), stumm);
  // The earlier version that answers, for the tests after this one.
  einrichten("cd " + kOrdner + "\ncat >webhook.py <<'EOF'\n" + std::string(kAlterWebhook) +
             "EOF\nsystemctl restart korvex-bot-alt\n");
}

TEST_F(FakerootBotAktualisierungZurueck, WhenTheEarlierVersionFailsTooTheScriptSaysSo) {
  // From now on the unit starts nothing at all: neither the new nor the earlier program comes up.
  einrichten("touch /run/fakeroot/nostart/korvex-bot-alt.service\n"
             "for i in $(seq 14); do echo \"Journal $i\"; done >>/run/fakeroot/journal/korvex-bot-alt.service.log\n");
  const auto skript = aktualisierungsskript_bauen("alt", kaputtes_programm());
  ASSERT_TRUE(skript) << skript.error();
  const auto out = server->run(*skript, kLimitInstallUpdate);
  EXPECT_EQ(out.exit_code, 12) << ausgabe(out);
  const auto marker = skript_marker::ausgang_lesen(out.stdout, out.exit_code);
  ASSERT_TRUE(marker) << ausgabe(out);
  EXPECT_EQ(marker->text, "ZURUECK_GESCHEITERT");
  EXPECT_FALSE(hat_zeile(out.stdout, "DIENST_STARTET_NICHT"));
  // The journal's last 12 lines: the planted ones, then what the stopped earlier process wrote last.
  const auto journal = zeilen(fakeroot_read("/run/fakeroot/journal/korvex-bot-alt.service.log"));
  ASSERT_GE(journal.size(), 12u);
  const std::vector<std::string> letzte(journal.end() - 12, journal.end());
  EXPECT_EQ(zeilen_nach(out.stdout, "ZURUECK_GESCHEITERT"), letzte) << ausgabe(out);
  EXPECT_NE(std::find(letzte.begin(), letzte.end(), "Journal 14"), letzte.end());
  // The earlier files are back all the same.
  EXPECT_EQ(fakeroot_read(kOrdner + "/webhook.py"), kAlterWebhook);
  EXPECT_EQ(fakeroot_read(kOrdner + "/bot.py"), kAlterBot);
  EXPECT_FALSE(laeuft_unit("korvex-bot-alt.service"));
}

}  // namespace
}  // namespace korvex::server_skripte
