// The shared server-script texts and readers: the heredoc fragment, the bot
// address test, the watcher state and the marker table.
#include "modules/server_skripte/server_skripte.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::server_skripte {
namespace {

// Compares the whole shell fragment for each content, so the lines around the body are fixed as
// well. The content must arrive in the file byte for byte, apart from a final newline that is
// added where it is missing.
TEST(DateiHochladen, FragmentAroundTheContent) {
  struct Case {
    std::string content;
    std::string body;  // what stands between the cat line and the end marker
  };
  // The shell ends a heredoc only at a line that consists of the marker alone. Without the added
  // newline, "a\nb" would end in "bKORVEX_DATEI_ENDE" and the heredoc would run on.
  const std::vector<Case> cases = {
      {"", "\n"},                          // empty content: one empty line
      {"a\nb\n", "a\nb\n"},                // already ends in "\n": no second one
      {"a\nb", "a\nb\n"},                  // final newline added
      {"x\r\ny\r\n", "x\r\ny\r\n"},        // CR LF kept as it is
      {"\n\n", "\n\n"},
      {"$(rm -rf /) `id` $HOME\n", "$(rm -rf /) `id` $HOME\n"},
      {"KORVEX_DATEI_ENDE x\n x KORVEX_DATEI_ENDE", "KORVEX_DATEI_ENDE x\n x KORVEX_DATEI_ENDE\n"},  // inside a longer line
      {"KORVEX_DATEI_ENDE\r", "KORVEX_DATEI_ENDE\r\n"},  // a "\r" without "\n" after it is part of the line
  };
  for (const auto& c : cases) {
    const auto fragment = datei_hochladen("/opt/korvex-bots/abc/config.json", c.content, "600");
    ASSERT_TRUE(fragment) << c.content;
    // The umask comes before cat, so a newly created file is closed to other users from the start,
    // and chmod sets the final mode afterwards. The quotes around the marker stop the shell from
    // expanding "$HOME" or backticks in the content.
    EXPECT_EQ(*fragment,
              "umask 077\ncat > '/opt/korvex-bots/abc/config.json' <<'KORVEX_DATEI_ENDE'\n" + c.body +
                  "KORVEX_DATEI_ENDE\nchmod 600 '/opt/korvex-bots/abc/config.json'\n")
        << c.content;
  }
}

// Such a line would end the heredoc early, and the shell would run what follows as commands, as
// with the "rm -rf /" of the last content. The marker is refused with LF, with CR LF and as the
// last line without a newline.
TEST(DateiHochladen, RefusesALineThatIsTheEndMarker) {
  for (const std::string content : {"KORVEX_DATEI_ENDE", "KORVEX_DATEI_ENDE\n", "a\nKORVEX_DATEI_ENDE\r\nb\n",
                                    "a\r\nKORVEX_DATEI_ENDE\nrm -rf /\n"}) {
    const auto fragment = datei_hochladen("/etc/nginx/conf.d/korvex-bremse.conf", content, "644");
    ASSERT_FALSE(fragment) << content;
    // The message starts with the target path, which tells which of several files was refused.
    EXPECT_EQ(fragment.error(), "/etc/nginx/conf.d/korvex-bremse.conf: Inhalt enthält die Ende-Markierung.");
  }
}

// A slug comes back only when the host equals the stored one and the path is exactly one valid
// slug; otherwise the result is empty, with no reason given.
TEST(BotAdresse, SlugOnlyForABotOnTheStoredServer) {
  struct Case {
    std::string url;
    std::string host;
    std::optional<std::string> slug;
  };
  const std::vector<Case> cases = {
      {"https://203.0.113.10/abc1", "203.0.113.10", "abc1"},
      {"  https://203.0.113.10/abc1//  \n", "203.0.113.10", "abc1"},  // white space, then every final "/"
      {"https://203.0.113.10:8443/abc1", "203.0.113.10", "abc1"},     // port dropped
      {"https://Bots.Example.COM/abc", "bots.example.com", "abc"},    // host case ignored
      {"http://bots.example.com/abc", "BOTS.example.com", "abc"},     // any scheme
      {"https://bots.example.com/abc://other.host/x", "bots.example.com", "abc"},  // up to a second "://"
      {"https://bots.example.com:84a3/abc", "bots.example.com", std::nullopt},     // not a port
      {"bots.example.com/abc", "bots.example.com", std::nullopt},                  // no "://"
      {"https://bots.example.com", "bots.example.com", std::nullopt},              // no path
      {"https://bots.example.com/", "bots.example.com", std::nullopt},
      {"https://other.example.com/abc", "bots.example.com", std::nullopt},
      {"https://bots.example.com.evil/abc", "bots.example.com", std::nullopt},
      {"https://bots.example.com/Abc", "bots.example.com", std::nullopt},  // upper case in the slug
      {"https://bots.example.com/a-b", "bots.example.com", std::nullopt},
      {"https://bots.example.com/abc/status", "bots.example.com", std::nullopt},  // a further "/"
      {"https://bots.example.com/venv", "bots.example.com", std::nullopt},
      {"https://bots.example.com/panel", "bots.example.com", std::nullopt},
      {"https://bots.example.com/" + std::string(24, 'a'), "bots.example.com", std::string(24, 'a')},
      {"https://bots.example.com/" + std::string(25, 'a'), "bots.example.com", std::nullopt},
      {"https://bots.example.com/%2e%2e", "bots.example.com", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bot_adresse_zerlegen(c.url, c.host), c.slug) << c.url << " @ " << c.host;
}

// The bot's folder is named after its slug, so a bot called "venv" would share
// /opt/korvex-bots/venv with the Python environment that the service units start from.
TEST(SlugRule, LettersAndDigitsUpTo24) {
  EXPECT_TRUE(slug_gueltig("a"));
  EXPECT_TRUE(slug_gueltig("bot7"));
  EXPECT_TRUE(slug_gueltig(std::string(24, 'z')));
  for (const std::string bad : {"", "venv", "panel", "a b", "a/b", "a.b", "ä", "A", std::string(25, 'z').c_str(), "a'"})
    EXPECT_FALSE(slug_gueltig(bad)) << bad;
}

// The watcher counts as on after its step line, as off after its failure line and as unknown
// without either. The order of the two lines does not matter: the second case has the failure
// last, the third has it first.
TEST(WaechterStand, FailureLineWinsWhereverItStands) {
  using skript_marker::WaechterStand;
  struct Case {
    std::string output;
    WaechterStand stand;
  };
  // Lines about the weekly check say nothing about the watcher and leave it unknown. Spelling and
  // blanks must match exactly, but a last line without "\n" still counts.
  const std::vector<Case> cases = {
      {"SCHRITT Wächter: prüft jede Minute die Bots\nFERTIG\n", WaechterStand::an},
      {"SCHRITT Wächter: prüft jede Minute die Bots\nSCHRITT x\nFEHLER Wächter nicht eingeschaltet\n",
       WaechterStand::aus},
      {"FEHLER Wächter nicht eingeschaltet\r\nSCHRITT Wächter: prüft jede Minute die Bots\r\n", WaechterStand::aus},
      {"FEHLER Wochenprüfung nicht eingeschaltet\n", WaechterStand::unbekannt},
      {"SCHRITT Wochenprüfung: rechnet sonntags die Einstellung der Bots nach\n", WaechterStand::unbekannt},
      {"SCHRITT Wochenprüfung: …\nSCHRITT Wächter: prüft jede Minute die Bots", WaechterStand::an},
      {"", WaechterStand::unbekannt},
      {" SCHRITT Wächter\n", WaechterStand::unbekannt},  // only at the start of a line
      {"SCHRITT Waechter\n", WaechterStand::unbekannt},
      {"FEHLER  Wächter\n", WaechterStand::unbekannt},
  };
  for (const auto& c : cases) EXPECT_EQ(skript_marker::waechter_stand_lesen(c.output), c.stand) << c.output;
}

// Success needs both exit code 0 and a line that is exactly "FERTIG"; either one alone is not
// enough.
TEST(MarkerTabelle, SuccessAndKnownExits) {
  using namespace skript_marker;
  EXPECT_TRUE(fertig("SCHRITT a\nFERTIG\n", 0));
  EXPECT_TRUE(fertig("FERTIG\r\n", 0));
  EXPECT_FALSE(fertig("SCHRITT a\n", 0));          // code 0 without the line
  EXPECT_FALSE(fertig("FERTIG\n", 1));              // the line with a failing code
  EXPECT_FALSE(fertig("FERTIG nicht\n", 0));        // whole line only

  struct Case {
    std::string output;
    std::int32_t code;
    std::optional<std::string_view> marker;
  };
  // ausgang_lesen accepts a marker only together with its own exit code: DIENST_STARTET_NICHT is
  // known with 7 but not with 12. Code 0 has two markers, FERTIG and NICHT_VON_DER_APP. For
  // WEG_ANTWORTET_NICHT the result holds the prefix with its blank, not the number that follows.
  const std::vector<Case> cases = {
      {"SCHON_DA\n", 3, "SCHON_DA"},
      {"NICHT_VORBEREITET\n", 4, "NICHT_VORBEREITET"},
      {"NGINX_FEHLER\n", 5, "NGINX_FEHLER"},
      {"PORT_BELEGT\n", 6, "PORT_BELEGT"},
      {"SCHRITT x\nDIENST_STARTET_NICHT\n", 7, "DIENST_STARTET_NICHT"},
      {"WEG_BELEGT\n", 8, "WEG_BELEGT"},
      {"WEG_ANTWORTET_NICHT 502\n", 9, "WEG_ANTWORTET_NICHT "},
      {"WEG_ANTWORTET_NICHT 000\r\n", 9, "WEG_ANTWORTET_NICHT "},
      {"POSITION_OFFEN\n", 10, "POSITION_OFFEN"},
      {"PASSWORT_FEHLT\n", 11, "PASSWORT_FEHLT"},
      {"ZURUECK_GESCHEITERT\nZeile aus dem Journal\n", 12, "ZURUECK_GESCHEITERT"},
      {"DIENST_STARTET_NICHT\n", 12, std::nullopt},
      {"NICHT_VON_DER_APP\n", 0, "NICHT_VON_DER_APP"},
      {"FERTIG\n", 0, "FERTIG"},
      {"SCHON_DA\n", 1, std::nullopt},      // a marker with a code that is not its own
      {"PORT_BELEGT\n", 3, std::nullopt},
      {"", 0, std::nullopt},                // 0 without FERTIG: failure
      {"SCHON_DA extra\n", 3, std::nullopt},
      {"WEG_ANTWORTET_NICHT\n", 9, std::nullopt},  // the prefix needs its blank
      {"irgendwas\n", 127, std::nullopt},   // a command that failed under "set -e"
  };
  for (const auto& c : cases) {
    // Both branches need the same optional type, so the text is wrapped before it is compared with
    // the expected marker.
    const auto marker = ausgang_lesen(c.output, c.code);
    EXPECT_EQ(marker ? std::optional<std::string_view>(marker->text) : std::nullopt, c.marker)
        << c.output << " / " << c.code;
  }
  // The marker may stand on a later line and have nothing after its blank.
  EXPECT_TRUE(hat_marker("x\nTLSABDRUCK \n", kTlsAbdruck));
  // Returns the text after the prefix without the line end, so the count arrives as the string "3"
  // and not as a number.
  EXPECT_EQ(line_value("PANEL_BOTS 3\n", kPanelBots.text), "3");
}

// Checks only those parts of the generated texts that other parts or the server depend on, except
// for the rate limit, which is compared in full.
TEST(FesteTexte, UnitsSnippetAndRateLimit) {
  const std::string unit = bot_dienst_unit_bauen("abc", 8123);
  // The "\n" on both sides makes this a match of the whole line. The service listens on the
  // loopback address only, so outside requests reach it through nginx, whose proxy_pass must name
  // the same port.
  EXPECT_NE(unit.find("\nExecStart=/opt/korvex-bots/venv/bin/python -m uvicorn webhook:app --host 127.0.0.1 --port 8123\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\nUser=korvex\nGroup=korvex\nEnvironment=HOME=/opt/korvex-bots/abc\n"), std::string::npos);
  EXPECT_NE(unit.find("\nReadWritePaths=/opt/korvex-bots/abc\n\n[Install]\nWantedBy=multi-user.target\n"),
            std::string::npos);
  EXPECT_TRUE(unit.starts_with("[Unit]\nDescription=Korvex·Core Bot abc\n"));

  const std::string snippet = bot_snippet_bauen("abc", 8123);
  EXPECT_TRUE(snippet.starts_with("    # Korvex·Core Bot abc\n    location = /abc {\n"
                                  "        limit_req zone=korvex_bots burst=20 nodelay;\n"
                                  "        client_max_body_size 64k;\n"
                                  "        proxy_pass http://127.0.0.1:8123;\n"));
  // The exact path and the paths below it have separate locations with their own zones, so
  // requests below /abc/ do not use up the allowance of /abc.
  EXPECT_NE(snippet.find("    location /abc/ {\n        limit_req zone=korvex_status burst=60 nodelay;\n"
                         "        client_max_body_size 64k;\n"),
            std::string::npos);
  EXPECT_NE(snippet.find("        proxy_set_header X-Real-IP $remote_addr;\n    }\n"), std::string::npos);

  // The snippet refers to both zones by name, and nginx rejects a limit_req whose zone is not
  // defined. A rate of 30r/m admits one request every two seconds per address; with burst=20 and
  // nodelay, up to twenty more pass at once and further ones get status 429.
  EXPECT_EQ(bremse_bauen(),
            "# Korvex·Core: Mengenbremse für die Bots\n"
            "limit_req_zone $binary_remote_addr zone=korvex_bots:10m rate=30r/m;\n"
            "limit_req_zone $binary_remote_addr zone=korvex_status:10m rate=180r/m;\n"
            "limit_req_status 429;\n");
  // Persistent makes systemd catch up on a run missed while the machine was off. The random delay
  // spreads the start between 07:00 and 07:15.
  EXPECT_NE(wochen_timer_bauen().find("\nOnCalendar=Sun *-*-* 07:00:00\nPersistent=true\nRandomizedDelaySec=15min\n"),
            std::string::npos);
  EXPECT_EQ(waechter_dienst_bauen().find("[Install]"), std::string::npos);  // only the timers are enabled
  EXPECT_EQ(wochen_dienst_bauen().find("[Install]"), std::string::npos);
  EXPECT_EQ(zertifikat_timer_bauen().find("\n\n"), std::string::npos);  // no blank lines here
}

}  // namespace
}  // namespace korvex::server_skripte
