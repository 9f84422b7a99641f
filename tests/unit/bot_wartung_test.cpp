// What the update and removal scripts' runs mean for the trader, and the
// credential push script as text: its parts in order, the carrier, the
// restart lines and which bots count as updated.
#include <gtest/gtest.h>

#include <string>

#include "support/fehler_text.hpp"
#include <vector>

#include "modules/bot_einrichtung/bot_wartung.hpp"
#include "modules/bot_einrichtung/konto_an_bots.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/skript_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

using ssh_eingebaut::ScriptOutput;

// Checks how the output and exit code of server scripts become an answer for the trader, and how
// the script that pushes credentials to bots is put together. The two evaluation tests walk tables
// of output and code through aktualisierung_auswerten and entfernung_auswerten. The script tests
// compare generated shell text without running it: the builder joins its parts in a fixed order,
// the script's OK lines drive the restarts, and the same lines tell aktualisierte_bots which bots
// were updated.
struct Fall {
  std::string stdout;
  int code;
  std::string erwartet;  // empty: success
};

// Success needs code 0 and a line that is exactly FERTIG; a carriage return at its end is
// tolerated, a blank is not. FERTIG outweighs NICHT_VON_DER_APP in the same output. Code 7 has its
// own message whatever was printed, and other non-zero codes fail even when FERTIG is there.
TEST(BotAktualisierenAuswerten, TheResultTable) {
  const Fall faelle[] = {
      {"FERTIG\n", 0, ""},
      {"SCHRITT Wächter: prüft jede Minute die Bots\r\nFERTIG\r\n", 0, ""},
      {"NICHT_VON_DER_APP\nFERTIG\n", 0, ""},
      {"DIENST_STARTET_NICHT\n", 7, "„Alpha“ startete mit der neuen Fassung nicht — die bisherige läuft wieder."},
      {"", 7, "„Alpha“ startete mit der neuen Fassung nicht — die bisherige läuft wieder."},
      {"NICHT_VON_DER_APP\n", 0, "„Alpha“ wurde nicht von dieser App eingerichtet — er bleibt, wie er ist."},
      {"NICHT_VON_DER_APP\r\n", 0, "„Alpha“ wurde nicht von dieser App eingerichtet — er bleibt, wie er ist."},
      {"", 0, "Aktualisieren gescheitert (Code 0)."},
      {"FERTIG \n", 0, "Aktualisieren gescheitert (Code 0)."},
      {" NICHT_VON_DER_APP\n", 0, "Aktualisieren gescheitert (Code 0)."},
      {"FERTIG\n", 1, "Aktualisieren gescheitert (Code 1)."},
      {"NICHT_VON_DER_APP\n", 3, "Aktualisieren gescheitert (Code 3)."},
      {"ZURUECK_GESCHEITERT\n", 12, "Aktualisieren gescheitert (Code 12)."},
  };
  for (const auto& fall : faelle) {
    // Names the row in a failure, as the rows share one check.
    SCOPED_TRACE(fall.stdout + " / " + std::to_string(fall.code));
    const auto antwort = aktualisierung_auswerten("Alpha", ScriptOutput{fall.stdout, "", fall.code});
    if (fall.erwartet.empty())
      EXPECT_TRUE(antwort) << antwort.error();
    else
      EXPECT_EQ(test::fehler_text(antwort), fall.erwartet);
  }
}

TEST(BotEntfernenAuswerten, TheResultTable) {
  // Shared by both rows with code 10: the code alone decides, even when the script printed
  // nothing.
  const std::string offen =
      "„Alpha“ hat noch eine offene Position. Bitte zuerst im Tab „Bots“ mit „⏹ Stop“ schließen, dann entfernen. Auf "
      "dem Server hat sich nichts geändert.";
  // vom_server is the value of a successful answer: true when the script finished, false when the
  // bot was not set up by this app. Removal accepts that second case, whereas the update refuses
  // it with a message.
  struct EFall {
    std::string stdout;
    int code;
    std::optional<bool> vom_server;  // none: refused with `erwartet`
    std::string erwartet;
  };
  const EFall faelle[] = {
      {"PANEL_BOTS 2\nFERTIG\n", 0, true, ""},
      {"NGINX_FEHLER\nFERTIG\r\n", 0, true, ""},
      {"NICHT_VON_DER_APP\n", 0, false, ""},
      {"NICHT_VON_DER_APP\nFERTIG\n", 0, true, ""},
      {"POSITION_OFFEN\n", 10, std::nullopt, offen},
      {"", 10, std::nullopt, offen},
      {"", 0, std::nullopt, "Entfernen auf dem Server gescheitert (Code 0)."},
      {"NICHT_VON_DER_APP\n", 1, std::nullopt, "Entfernen auf dem Server gescheitert (Code 1)."},
      {"FERTIG\n", 2, std::nullopt, "Entfernen auf dem Server gescheitert (Code 2)."},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.stdout + " / " + std::to_string(fall.code));
    const auto antwort = entfernung_auswerten("Alpha", ScriptOutput{fall.stdout, "", fall.code});
    // Tests whether a value is expected at all, not whether it is true; an expected false must
    // still arrive as a success.
    if (fall.vom_server) {
      ASSERT_TRUE(antwort) << antwort.error();
      EXPECT_EQ(*antwort, *fall.vom_server);
    } else {
      EXPECT_EQ(test::fehler_text(antwort), fall.erwartet);
    }
  }
}

// Ordered, because the script carries the fields in exactly this order. The null member checks
// that an unset value travels as null and is not dropped.
nlohmann::ordered_json hl_felder() {
  return {{"private_key", "0xgeheim"}, {"master_address", "0xm"}, {"account_address", "0xa"}, {"api_gueltig_bis", nullptr}};
}

// Without bots there is no restart text at all. Otherwise a bot is restarted when its exact OK
// line is in the result file, and the units are collected for a single systemctl call. The length
// check avoids calling it without a unit, and "|| true" keeps a failed restart from ending the
// script under set -e.
TEST(ZugangsSkript, RestartLinesOneCaseRowPerSlugAndOneRestart) {
  EXPECT_EQ(neustart_zeilen_bauen({}), "");
  EXPECT_EQ(neustart_zeilen_bauen({"eins", "b2"}),
            "neustart=()\n"
            "while IFS= read -r zeile; do\n"
            "  case $zeile in\n"
            "    'OK eins') neustart+=('korvex-bot-eins.service') ;;\n"
            "    'OK b2') neustart+=('korvex-bot-b2.service') ;;\n"
            "  esac\n"
            "done <\"$ergebnis\"\n"
            "if [ ${#neustart[@]} -gt 0 ]; then systemctl restart \"${neustart[@]}\" || true; fi\n");
}

// The order matters: the lock comes before the trap, so a second run that leaves with code 13 does
// not delete the files of the one still running. The trap comes before the carrier, so the
// uploaded credentials are removed even if a later step fails. tee keeps the program's output for
// the restart lines and still passes it on.
TEST(ZugangsSkript, ThePartsInTheirOrder) {
  const auto skript = zugangsskript_bauen({{"Eins", "eins"}, {"Zwei", "zwei"}}, hl_felder());
  ASSERT_TRUE(skript) << skript.error();
  // Builds the expected upload with the same function, so the test pins path, compact JSON and
  // mode 600 without repeating the carrier's own text.
  const auto traeger = server_skripte::datei_hochladen(
      kZugangTraeger,
      R"({"kennungen":["eins","zwei"],"felder":{"private_key":"0xgeheim","master_address":"0xm","account_address":"0xa","api_gueltig_bis":null}})",
      "600");
  ASSERT_TRUE(traeger);
  const std::string programm(server_skripte::getragen("server/zugang_zusammenfuehren.py"));
  const std::vector<std::string> teile = {
      "set -e\n",
      "exec 9>>'/opt/korvex-bots/.zugang.lock'\n",
      "if ! flock -n 9 ",
      "  echo \"UEBERTRAGUNG_LAEUFT\"\n  exit 13\nfi\n",
      "trap 'rm -f /opt/korvex-bots/.zugang-neu.json \"$ergebnis\" /opt/korvex-bots/.zugang.lock' EXIT\n",
      "ergebnis=$(mktemp '/opt/korvex-bots/.zugang-ok.XXXXXXXX')\n",
      *traeger,
      "python3 - <<'PYENDE' | tee \"$ergebnis\"\n" + programm + "PYENDE\n",
      neustart_zeilen_bauen({"eins", "zwei"}),
      "echo \"FERTIG\"\n",
  };
  // Searching from the end of the previous part proves the order. Text between two parts is
  // allowed, as after "flock -n 9 ".
  std::size_t ab = 0;
  for (const auto& teil : teile) {
    const auto stelle = skript->find(teil, ab);
    ASSERT_NE(stelle, std::string::npos) << teil;
    ab = stelle + teil.size();
  }
  // The last part must end where the script ends, so nothing follows FERTIG.
  EXPECT_EQ(ab, skript->size());
  EXPECT_TRUE(skript->starts_with("set -e\n"));
  // Nothing of the push lands in the system's temporary folder.
  EXPECT_EQ(skript->find("/tmp"), std::string::npos);
}

// The field names come from the caller, not from a fixed list, and an empty passphrase stays in as
// an empty text.
TEST(ZugangsSkript, AnOtherExchangesFieldsTravelInTheirOrder) {
  const nlohmann::ordered_json felder = {{"api_key", "k"}, {"api_secret", "s"}, {"api_passphrase", ""}};
  const auto skript = zugangsskript_bauen({{"Eins", "eins"}}, felder);
  ASSERT_TRUE(skript);
  EXPECT_NE(skript->find(R"({"kennungen":["eins"],"felder":{"api_key":"k","api_secret":"s","api_passphrase":""}})"),
            std::string::npos);
}

// One bad slug refuses the whole script although the first bot is valid. venv and panel are
// refused despite being plain lower-case words, and so is a hyphen.
TEST(ZugangsSkript, ASlugThatIsNoBotsIsRefused) {
  for (const std::string slug : {"", "Gross", "a b", "a'b", "../x", "venv", "panel", "a-b"})
    EXPECT_EQ(test::fehler_text(zugangsskript_bauen({{"Eins", "eins"}, {"X", slug}}, hl_felder())),
              "Ungültige Kennung „" + slug + "“.");
}

// The result follows the order of the bots, not of the output, and holds names rather than slugs.
// "OK eins" counts despite its carriage return; a blank before or after the line, as with drei,
// does not.
TEST(ZugangsSkript, UpdatedBotsAreThoseWithAnOkLine) {
  const std::vector<KontoBot> bots = {{"Eins", "eins"}, {"Zwei", "zwei"}, {"Drei", "drei"}, {"Vier", "vier"}};
  EXPECT_EQ(aktualisierte_bots(bots, "OK vier\nFEHLT zwei\r\nOK eins\r\nOK drei \n OK drei\nFERTIG\n"),
            (std::vector<std::string>{"Eins", "Vier"}));
  EXPECT_TRUE(aktualisierte_bots(bots, "FERTIG\n").empty());
}

}  // namespace
}  // namespace korvex::bot_einrichtung
