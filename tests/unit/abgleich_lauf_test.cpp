// The two server scripts of the reconciliation, byte for byte, and the
// background loop's passes with its run and key check handed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/abgleich/lauf.hpp"
#include "support/log_capture.hpp"

namespace korvex::abgleich {
namespace {

// The expected text fixes the answer format of the read: a first line HASH with the SHA-256 of the
// stored file, then its Base64 on one line, since -w0 turns wrapping off. Without a file the
// answer is just "HASH leer", and leer is the same word the write script puts in place of a hash.
TEST(AbgleichSkripte, ReadScript) {
  EXPECT_EQ(abgleich_leseskript(),
            "f=/opt/korvex-bots/abgleich/stand.bin\n"
            "if [ -f \"$f\" ]; then printf 'HASH %s\\n' \"$(sha256sum \"$f\" | cut -d' ' -f1)\"; base64 -w0 \"$f\"; "
            "echo; else echo 'HASH leer'; fi\n");
}

TEST(AbgleichSkripte, WriteScriptWithLinesOf76) {
  // 60 bytes: 80 Base64 characters, one full line and one of 4.
  const std::string blob(60, '\xff');
  // 60 bytes of 0xff are 480 one bits, so 80 groups of six, each 63 and written as '/'. 60 divides
  // by 3, so no '=' padding follows.
  const std::string b64(80, '/');
  // The lock on descriptor 9 comes before the hash, so comparing and replacing happen under one
  // lock. The new text goes to a second file in the same directory and mv puts it in place, so a
  // reader does not meet a half-written file. A changed file ends with exit code 0 and is told
  // apart by the word GEAENDERT.
  EXPECT_EQ(abgleich_schreibskript("leer", blob),
            "set -e\n"
            "d=/opt/korvex-bots/abgleich\n"
            "f=/opt/korvex-bots/abgleich/stand.bin\n"
            "mkdir -p \"$d\"\n"
            "chmod 700 \"$d\"\n"
            "exec 9>\"$d/.sperre\"\n"
            "flock -w 20 9\n"
            "if [ -f \"$f\" ]; then jetzt=$(sha256sum \"$f\" | cut -d' ' -f1); else jetzt=leer; fi\n"
            "if [ \"$jetzt\" != \"leer\" ]; then echo GEAENDERT; exit 0; fi\n"
            "base64 -d > \"$f.neu\" <<'KORVEX_STAND_ENDE'\n" +
                b64.substr(0, 76) + "\n" + b64.substr(76) +
                "\n"
                "KORVEX_STAND_ENDE\n"
                "chmod 600 \"$f.neu\"\n"
                "mv \"$f.neu\" \"$f\"\n"
                "echo GESCHRIEBEN\n");
  const std::string hash(64, 'e');
  EXPECT_NE(abgleich_schreibskript(hash, "x").find("if [ \"$jetzt\" != \"" + hash + "\" ]"), std::string::npos);
}

// The callbacks capture by reference, so the test steers later passes by changing gekoppelt and
// antwort.
TEST(AbgleichSchleife, PassesRunOnlyWhenPairedAndAnnounceFailures) {
  bool gekoppelt = false;
  int laeufe = 0;
  std::expected<AbgleichErgebnis, std::string> antwort = AbgleichErgebnis{.gekoppelt = true};
  std::vector<std::string> ereignisse;
  AbgleichSchleife schleife([&] { return gekoppelt; },
                            [&] {
                              ++laeufe;
                              return antwort;
                            },
                            [&](std::string_view name, const nlohmann::ordered_json& payload) {
                              ereignisse.push_back(std::string(name) + " " + payload.dump());
                            });
  EXPECT_EQ(schleife.erste(), std::chrono::seconds(8));
  EXPECT_EQ(schleife.durchgang(), std::chrono::seconds(60));
  EXPECT_EQ(laeufe, 0);

  gekoppelt = true;
  EXPECT_EQ(schleife.durchgang(), std::chrono::seconds(60));
  EXPECT_EQ(laeufe, 1);
  EXPECT_TRUE(ereignisse.empty());

  // The capture has to exist before the failing pass, or its warning would be missed.
  test::LogCapture log({kLogTarget});
  antwort = std::unexpected(std::string("Daten zu kurz"));
  EXPECT_EQ(schleife.durchgang(), std::chrono::seconds(60));
  EXPECT_EQ(laeufe, 2);
  EXPECT_EQ(ereignisse, std::vector<std::string>{"abgleich-fehler \"Daten zu kurz\""});
  EXPECT_TRUE(log.contains("warning korvex_core_lib::modules::abgleich: Daten zu kurz\n")) << log.text();

  // The event callback may be empty here because the key check says no and nothing is run or
  // announced.
  AbgleichSchleife kurz([] { return false; }, [] { return AbgleichErgebnis{}; }, {}, std::chrono::seconds(1),
                        std::chrono::seconds(2));
  EXPECT_EQ(kurz.erste(), std::chrono::seconds(1));
  EXPECT_EQ(kurz.durchgang(), std::chrono::seconds(2));
}

}  // namespace
}  // namespace korvex::abgleich
