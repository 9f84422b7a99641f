// The readers of the set-up run and the server preparation (free port,
// install failure texts, fingerprint, preparation outcome), the strategy
// file and its scripts, the later answer and the timer pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/spaete_antwort.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/server_vorbereitung.hpp"
#include "modules/bot_einrichtung/strategie.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::bot_einrichtung {
namespace {

// Most of these tests feed captured script output, exit codes or plain values into small functions
// and compare the result, with no server involved. The set-up scripts report through marker words
// at the start of a line, so the tables probe blanks, carriage returns, repeated markers and near
// misses. Further tests cover the address used for the certificate pin, the strategy file and the
// scripts that carry it. The last two exercise control flow: an answer that arrives later, and a
// pause that leaves its worker free.
std::string alle_ports(std::uint32_t von, std::uint32_t bis) {
  std::string text;
  for (auto p = von; p <= bis; ++p) text += std::to_string(p) + "\n";
  return text;
}

// Picks the lowest port from 8100 to 8199 that the listing does not name, and gives nothing once
// all hundred are taken.
TEST(FreienPortWaehlen, SkipsUsedPortsAndUnreadableLines) {
  struct Case {
    std::string ausgabe;
    std::optional<std::uint16_t> port;
  };
  // In the first row 8100, 8101 and 8102 are read despite blanks and a carriage return, while
  // "abc" is skipped, which leaves 8103. A line that is not wholly a port number is ignored and
  // does not fail the listing, so "8101x" does not block 8101.
  for (const auto& c : std::vector<Case>{
           {"22\n80\n8100\n 8101 \nabc\n8102\r\n", 8103},
           {"", 8100},
           {alle_ports(8100, 8199), std::nullopt},
           {alle_ports(8100, 8198), 8199},
           {"+8100\n8100\n8101x\n-8101\n65536\n", 8101},  // "+" is read, the others are skipped
           {"8100\n8100\n8101", 8102},                   // duplicates and a last line without its end
       }) {
    EXPECT_EQ(freien_port_waehlen(c.ausgabe), c.port) << c.ausgabe;
  }
}

// Codes 3 to 9 have a text of their own; the other codes tried here, 0 and negative ones included,
// get the general text with the number in it.
TEST(EinrichtungsfehlerBeschreiben, EveryExitCode) {
  struct Case {
    std::int32_t code;
    std::string ausgabe;
    std::string text;
  };
  // The braces are a plain placeholder that the lambda below fills with the reason for each row.
  const std::string weg9 =
      "Der Bot lief, aber über den Webserver war /btc1 nicht zu erreichen ({}). Er ist wieder entfernt, auf dem "
      "Server hat sich sonst nichts geändert — bitte noch einmal einrichten.";
  auto mit = [&](std::string_view grund) {
    std::string t = weg9;
    t.replace(t.find("{}"), 2, grund);
    return t;
  };
  // Code 7 adds the lines after its marker, without carriage returns. For code 9 the first line
  // with the full marker decides: if nothing follows the marker there, the text says "keine
  // Antwort" even when a later line carries 404. The shorter word "WEG_ANTWORTET" is not that
  // marker and is passed over.
  for (const auto& c : std::vector<Case>{
           {0, "SCHRITT a\n", "Einrichten gescheitert (Code 0)."},
           {1, "", "Einrichten gescheitert (Code 1)."},
           {-3, "", "Einrichten gescheitert (Code -3)."},
           {3, "SCHON_DA\n",
            "Einen Bot „btc1“ gibt es auf dem Server schon. Die App überschreibt nichts — bitte eine andere Kennung "
            "wählen."},
           {4, "NICHT_VORBEREITET\n",
            "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten)."},
           {5, "NGINX_FEHLER\n",
            "Nginx hat den neuen Eintrag abgelehnt; er ist wieder entfernt. Auf dem Server hat sich sonst nichts "
            "geändert."},
           {6, "PORT_BELEGT\n", "Der gewählte Port ist inzwischen belegt. Bitte noch einmal einrichten."},
           {7, "DIENST_STARTET_NICHT\nJournal eins\r\nJournal zwei\n",
            "Der Dienst des Bots startet nicht; er ist wieder entfernt. Letzte Meldungen:\nJournal eins\nJournal zwei"},
           {8, "WEG_BELEGT\n",
            "Unter /btc1 antwortet auf dem Server schon etwas anderes — ein anderer Bot oder Dienst. Die App nimmt "
            "diesen Weg nicht weg. Bitte eine andere Kennung wählen."},
           {9, "SCHRITT x\nWEG_ANTWORTET_NICHT 502\n", mit("Antwort 502")},
           {9, "WEG_ANTWORTET_NICHT 000\r\n", mit("Antwort 000")},
           {9, "WEG_ANTWORTET_NICHT \nWEG_ANTWORTET_NICHT 404\n", mit("keine Antwort")},
           {9, "WEG_ANTWORTET_NICHT\nWEG_ANTWORTET_NICHT 404\n", mit("keine Antwort")},
           {9, "WEG_ANTWORTET\nWEG_ANTWORTET_NICHT 404\n", mit("Antwort 404")},
           {9, "", mit("keine Antwort")},
       }) {
    EXPECT_EQ(einrichtungsfehler_beschreiben(c.code, c.ausgabe, "btc1"), c.text) << c.code << " " << c.ausgabe;
  }
}

// A valid fingerprint is 32 bytes, which makes 64 hex digits once the colons are gone. Anything
// shorter or with another character gives nothing, so a damaged value is never returned as a
// fingerprint.
TEST(TlsAbdruckLesen, FirstLineOnlyLowerCasedWithoutColons) {
  std::string paare, kurz;
  for (int i = 0; i < 32; ++i) paare += (i ? ":" : "") + std::string("AB");
  // Cuts off the first pair together with its colon, which leaves a well-formed value that is one
  // byte too short.
  kurz = paare.substr(3);  // 31 pairs
  const std::string digits(64, 'a');
  std::string lower;
  for (int i = 0; i < 32; ++i) lower += "ab";
  struct Case {
    std::string ausgabe;
    std::optional<std::string> abdruck;
  };
  // The marker is case-sensitive and needs a blank after it. Digits that come without colons are
  // accepted as they are.
  for (const auto& c : std::vector<Case>{
           {"SCHRITT x\nTLSABDRUCK " + paare + "\r\nFERTIG\n", lower},
           {"TLSABDRUCK   " + paare + "  \n", lower},
           {"TLSABDRUCK " + kurz + "\n", std::nullopt},
           {"TLSABDRUCK " + paare.substr(0, paare.size() - 1) + "G\n", std::nullopt},
           {"TLSABDRUCK " + digits.substr(0, 63) + "g\n", std::nullopt},
           {"TLSABDRUCK \nTLSABDRUCK " + paare + "\n", std::nullopt},  // an empty first line wins
           {"TLSABDRUCK" + paare + "\n", std::nullopt},
           {"tlsabdruck " + paare + "\n", std::nullopt},
           {"", std::nullopt},
           {"TLSABDRUCK " + digits + "\n", digits},
       }) {
    EXPECT_EQ(tls_abdruck_lesen(c.ausgabe), c.abdruck) << c.ausgabe;
  }
}

// An IPv6 address contains colons itself, so without brackets it could not be told apart from a
// port in the address.
TEST(HttpsAdresse, BracketsIpv6SoThePinMeetsTheBotsKey) {
  EXPECT_EQ(vps_client::https_adresse("203.0.113.10"), "https://203.0.113.10");
  EXPECT_EQ(vps_client::https_adresse("bots.example.org"), "https://bots.example.org");
  EXPECT_EQ(vps_client::https_adresse("2001:db8::1"), "https://[2001:db8::1]");
  for (const std::string host : {"203.0.113.10", "bots.example.org", "2001:db8::1"}) {
    // Builds the bot's address by hand, with its path, to compare it independently of
    // https_adresse.
    const auto bot = host.find(':') == std::string::npos ? "https://" + host + "/btc1" : "https://[" + host + "]/btc1";
    const auto key = vps_client::tls_pin_key(vps_client::https_adresse(host));
    // Without this, two keys that are both missing would compare as equal and the test would pass
    // for nothing.
    ASSERT_TRUE(key) << host;
    EXPECT_EQ(key, vps_client::tls_pin_key(bot)) << host;
  }
}

// Both signs are required: code 0 without the closing line is a failure, and so is the closing
// line with another code.
TEST(VorbereitungAuswerten, SuccessNeedsCodeZeroAndFertig) {
  // Only step, failure and closing lines are kept. The package manager's output and the
  // fingerprint line drop out, a doubled "SCHRITT" is removed entirely, and a "FEHLER" line alone
  // does not turn the run into a failure.
  const std::string schritte =
      "Hit:1 http://deb\nSCHRITT Pakete: nginx\nSCHRITT SCHRITT Python-Pakete\nTLSABDRUCK AB\nFEHLER Wochenprüfung "
      "nicht eingeschaltet\nFERTIG\n";
  auto gut = vorbereitung_auswerten({.stdout = schritte, .stderr = "w\n", .exit_code = 0});
  ASSERT_TRUE(gut) << gut.error();
  EXPECT_EQ(*gut, (std::vector<std::string>{"Pakete: nginx", "Python-Pakete", "FEHLER Wochenprüfung nicht eingeschaltet",
                                            "FERTIG"}));

  struct Case {
    ssh_eingebaut::ScriptOutput out;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           // Code 0 without "FERTIG": the failure text with the step lines and the error tail.
           {{.stdout = "SCHRITT a\nFERTIG \n", .stderr = "e1\ne2\n", .exit_code = 0},
            "Vorbereiten gescheitert (Code 0).\na\ne1\ne2"},
           // Code 5 after the failure line; only the last six lines of standard error.
           {{.stdout = "SCHRITT Pakete\nFEHLER Nginx-Pruefung - Einbindung zurueckgenommen\n",
             .stderr = "1\n2\n3\n4\n5\n6\n7\r\n8\n",
             .exit_code = 5},
            "Vorbereiten gescheitert (Code 5).\nPakete\nFEHLER Nginx-Pruefung - Einbindung zurueckgenommen\n3\n4\n5\n6\n7\n8"},
           // An empty standard error: the text ends with the step lines and one "\n".
           {{.stdout = "SCHRITT a\nFERTIG\n", .stderr = "", .exit_code = 2}, "Vorbereiten gescheitert (Code 2).\na\nFERTIG\n"},
           {{.stdout = "", .stderr = "", .exit_code = 1}, "Vorbereiten gescheitert (Code 1).\n\n"},
       }) {
    auto schlecht = vorbereitung_auswerten(c.out);
    ASSERT_FALSE(schlecht) << c.text;
    EXPECT_EQ(schlecht.error(), c.text);
  }
}

// The values are written with the fewest digits that read back the same, without an exponent, and
// whole numbers get ".0". So 14 becomes 14.0 and 1e-7 becomes 0.0000001.
TEST(StrategieJsonBauen, TwelveFiniteValuesCompactWithPointZero) {
  const std::vector<double> werte{14, 2.5, 100, 0.1, -3, 1e-7, 0, 12345678.125, 7, 25, 20, 1.0 / 3};
  auto text = strategie_json_bauen(werte, " 60 ");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\"eingaben\":[14.0,2.5,100.0,0.1,-3.0,0.0000001,0.0,12345678.125,7.0,25.0,20.0,0.3333333333333333],"
            "\"zeitrahmen\":\"60\"}");
  // Every value reads back unchanged.
  const auto gelesen = nlohmann::json::parse(*text);
  // Exact comparison is right here, because the shortest round-trip form loses no bit, not even
  // for 1.0 / 3.
  for (std::size_t i = 0; i < werte.size(); ++i) EXPECT_EQ(gelesen["eingaben"][i].get<double>(), werte[i]);
  // A quote in the time frame must be escaped, or it would end the JSON string early. The expected
  // text is the first result with its four characters "60" in quotes replaced.
  EXPECT_EQ(*strategie_json_bauen(werte, "1\"D"), std::string(*text).replace(text->find("\"60\""), 4, "\"1\\\"D\""));

  const std::string zwoelf = "Die Strategie braucht genau zwölf Werte.";
  const std::string rahmen = "Die Strategie braucht einen Zeitrahmen.";
  // Returns a changed copy, so the good values stay intact for the other rows.
  auto mit = [&](std::size_t i, double v) {
    auto w = werte;
    w[i] = v;
    return w;
  };
  struct Case {
    std::vector<double> werte;
    std::string zeitrahmen;
    std::string text;
  };
  // A wrong count, an infinity and a NaN share one text; JSON has no way to write the last two as
  // numbers. A time frame of blanks is empty after trimming.
  for (const auto& c : std::vector<Case>{
           {std::vector<double>(11, 1.0), "", zwoelf},  // the value check comes first
           {std::vector<double>(13, 1.0), "60", zwoelf},
           {{}, "60", zwoelf},
           {mit(3, std::numeric_limits<double>::infinity()), "60", zwoelf},
           {mit(11, std::nan("")), "60", zwoelf},
           {werte, " \t ", rahmen},
       }) {
    auto r = strategie_json_bauen(c.werte, c.zeitrahmen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(StrategieSkripte, ExactlyGuardUploadAndFertig) {
  const std::string inhalt = "{\"eingaben\":[],\"zeitrahmen\":\"60\"}";
  // The quoted end marker keeps the shell from expanding anything in the content. The file is
  // created under a tight umask and opened for reading only once it is complete.
  const std::string upload =
      "umask 077\ncat > '/opt/korvex-bots/btc1/strategie.json' <<'KORVEX_DATEI_ENDE'\n" + inhalt +
      "\nKORVEX_DATEI_ENDE\nchmod 644 '/opt/korvex-bots/btc1/strategie.json'\n";
  // With set -e a failing step ends the script before the closing word is printed, so that word
  // stands for success.
  EXPECT_EQ(*strategie_hochladen_skript("btc1", inhalt), "set -e\n" + upload + "echo \"FERTIG\"\n");
  // The guard looks for the bot's configuration first and leaves with code 0 when it is missing.
  // The caller therefore has to read the printed word, which is what strategie_ausgabe_lesen does.
  EXPECT_EQ(*strategie_uebertragen_skript("btc1", inhalt),
            "if [ ! -f '/opt/korvex-bots/btc1/config.json' ]; then echo \"FEHLT\"; exit 0; fi\n" + upload +
                "echo \"FERTIG\"\n");
  // A content line equal to the end marker would close the here-document early and the shell would
  // run what follows, so such content is refused before any script is built.
  auto verweigert = strategie_uebertragen_skript("btc1", "a\nKORVEX_DATEI_ENDE\n");
  ASSERT_FALSE(verweigert);
  EXPECT_EQ(verweigert.error(), "/opt/korvex-bots/btc1/strategie.json: Inhalt enthält die Ende-Markierung.");
}

// A missing bot outweighs a success message in either order. Carriage returns are tolerated, but a
// blank before or after the word makes the line count for nothing, and without a valid line the
// result is gescheitert.
TEST(StrategieAusgabeLesen, FehltWinsOverFertigAndOnlyWholeLinesCount) {
  struct Case {
    std::string ausgabe;
    StrategieAusgang ausgang;
  };
  for (const auto& c : std::vector<Case>{
           {"FERTIG\n", StrategieAusgang::fertig},
           {"x\r\nFERTIG\r\n", StrategieAusgang::fertig},
           {"FERTIG\nFEHLT\n", StrategieAusgang::fehlt},
           {"FEHLT\nFERTIG\n", StrategieAusgang::fehlt},
           {"FERTIG \n", StrategieAusgang::gescheitert},
           {" FERTIG\n", StrategieAusgang::gescheitert},
           {"FEHLT \n", StrategieAusgang::gescheitert},
           {"", StrategieAusgang::gescheitert},
       }) {
    EXPECT_EQ(strategie_ausgabe_lesen(c.ausgabe), c.ausgang) << c.ausgabe;
  }
}

// Callbacks registered before the value wait for it, and later ones run during registration
// itself.
TEST(SpaeteAntwort, FirstValueCountsAndLateCallbacksRunAtOnce) {
  SpaeteAntwort<int> antwort;
  std::vector<int> gesehen;
  antwort.bei_ergebnis([&](const auto& e) { gesehen.push_back(e ? *e : -1); });
  // Makes a second answer from the first: it is settled with the function's result as soon as the
  // first has its value, and errors are handed on unchanged.
  auto doppelt = antwort.danach([](const std::expected<int, std::string>& e) -> std::expected<int, std::string> {
    if (!e) return std::unexpected(e.error());
    return *e * 2;
  });
  EXPECT_TRUE(gesehen.empty());
  antwort.setzen(21);
  // A second value must be ignored. If it were delivered, the callback would add -1 to the list.
  antwort.setzen(std::unexpected(std::string("später")));
  EXPECT_EQ(gesehen, std::vector<int>{21});
  antwort.bei_ergebnis([&](const auto& e) { gesehen.push_back(e ? *e : -1); });
  EXPECT_EQ(gesehen, (std::vector<int>{21, 21}));
  std::optional<int> zwei;
  // The derived answer was settled with 21 * 2 = 42 when the first value came in, so this callback
  // runs at once.
  doppelt.bei_ergebnis([&](const auto& e) { zwei = *e; });
  EXPECT_EQ(zwei, 42);
}

// The pause between registration tries holds no worker: with one worker
// only, work posted during the pause runs before the pause ends.
TEST(PauseAufZeitgeber, TheWorkerIsFreeWhileItRuns) {
  // One worker is the point of the test: if the pause held it, nothing else could run meanwhile.
  Runtime runtime(1);
  std::promise<std::vector<std::string>> fertig;
  // List and mutex are shared pointers that the lambda below copies, so each job that holds a copy
  // keeps them alive.
  auto reihenfolge = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  auto notiere = [=](std::string was) {
    std::lock_guard lock(*mutex);
    reihenfolge->push_back(std::move(was));
  };
  const auto start = std::chrono::steady_clock::now();
  runtime.spawn([&] {
    notiere("lauf");
    // Returns at once and has the callback run after the 300 ms, which frees the worker for the
    // job posted next.
    pause_auf_zeitgeber(runtime, std::chrono::milliseconds(300), [&, notiere] {
      notiere("weiter");
      // notiere has already released the mutex at this point; std::mutex must not be locked twice
      // by the same thread.
      std::lock_guard lock(*mutex);
      fertig.set_value(*reihenfolge);
    });
    // The run's worker returns here; the next job can take it.
    runtime.spawn([notiere] { notiere("andere Arbeit"); });
  });
  auto ergebnis = fertig.get_future();
  // The limit turns a callback that never comes into a failure where the test would otherwise
  // hang.
  ASSERT_EQ(ergebnis.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Had the pause blocked the worker, the list would have been handed over before "andere Arbeit"
  // was in it.
  EXPECT_EQ(ergebnis.get(), (std::vector<std::string>{"lauf", "andere Arbeit", "weiter"}));
  // Only a lower bound is checked, so a slow machine cannot make the test fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  runtime.stop();
}

}  // namespace
}  // namespace korvex::bot_einrichtung
