// The pairing package's text, the publish script and the command's answers.
#include <gtest/gtest.h>

#include <string>

#include "modules/kopplung/einloesen.hpp"
#include "modules/kopplung/paket.hpp"
#include "modules/kopplung/veroeffentlichen.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/base64.hpp"
#include "platform/process.hpp"
#include "support/file_text.hpp"

namespace korvex::kopplung {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";

Paket beispiel() {
  return {"203.0.113.10", "root", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n",
          "ssh-ed25519 AAAAC3 korvex-core", "ssh-ed25519 AAAAHOST", std::string(43, 'A') + "="};
}

TEST(KopplungPaket, WrittenCompactInMemberOrderAndReadBack) {
  const std::string text = paket_schreiben(beispiel());
  EXPECT_EQ(text,
            R"({"host":"203.0.113.10","user":"root","ssh_privat":"-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END )"
            R"(OPENSSH PRIVATE KEY-----\n","ssh_oeffentlich":"ssh-ed25519 AAAAC3 korvex-core",)"
            R"("host_schluessel":"ssh-ed25519 AAAAHOST","geheimnis":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
  const auto gelesen = paket_lesen(text);
  ASSERT_TRUE(gelesen) << gelesen.error();
  EXPECT_EQ(gelesen->ssh_privat, beispiel().ssh_privat);
  EXPECT_EQ(gelesen->geheimnis, beispiel().geheimnis);
  EXPECT_EQ(paket_schreiben(*gelesen), text);
}

TEST(KopplungPaket, StrictReading) {
  const std::string alle =
      R"("host":"h","user":"u","ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k","geheimnis":"g")";
  const std::pair<std::string, std::string> faelle[] = {
      {R"({"host":"h","user":"u","ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k"})",
       "missing field `geheimnis`"},
      {R"({"host":"h","user":7,"ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k","geheimnis":"g"})",
       "invalid type: integer `7`, expected a string"},
      {"{" + alle + R"(,"host":"x"})", "duplicate field `host`"},
      {"[1]", "invalid type: list, expected struct Paket"},
      {"kein json", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'k'"},
  };
  for (const auto& [text, fehler] : faelle) {
    const auto gelesen = paket_lesen(text);
    ASSERT_FALSE(gelesen) << text;
    EXPECT_EQ(gelesen.error(), fehler) << text;
  }
  const auto mit_mehr = paket_lesen("{" + alle + R"(,"neu":[1,2]})");
  ASSERT_TRUE(mit_mehr) << mit_mehr.error();
  EXPECT_EQ(mit_mehr->host_schluessel, "k");
}

TEST(KopplungSkript, PublishScriptIsTheGoldenText) {
  EXPECT_EQ(veroeffentlichungsskript(kId, "QUJD\n"),
            test::read_file_text(std::string(KORVEX_SOURCE_DIR) + "/tests/fixtures/kopplung/veroeffentlichung.sh"));
  EXPECT_EQ(host_schluessel_skript(), "cut -d' ' -f1,2 /etc/ssh/ssh_host_ed25519_key.pub\n");
}

TEST(KopplungSkript, Base64OfAWholeNumberOfLinesStillEndsWithALineFeed) {
  const std::string blob(57 * 2, '\x5a');  // 57 bytes make exactly 76 characters
  const std::string zeilen = platform::base64::in_lines(platform::base64::encode(blob));
  ASSERT_EQ(zeilen.size(), 2 * 77u);
  const std::string skript = veroeffentlichungsskript(kId, zeilen);
  EXPECT_NE(skript.find("<<'KORVEX_KOPPLUNG_ENDE'\n" + zeilen + "KORVEX_KOPPLUNG_ENDE\n"), std::string::npos);
}

TEST(KopplungSkript, ShellcheckFindsNothing) {
  auto result = platform::run_process(
      {.argv = {"shellcheck", "-s", "bash", "-"}, .stdin_text = veroeffentlichungsskript(kId, "QUJD\n")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0) << result->stdout_text;
}

TEST(KopplungAntworten, RecordsAndTexts) {
  EXPECT_EQ(nlohmann::ordered_json(KopplungsCode{"7K3M-Q9XH-2WPA", 1'700'000'600'000}).dump(),
            R"({"code":"7K3M-Q9XH-2WPA","gueltig_bis_ms":1700000600000})");
  EXPECT_EQ(nlohmann::ordered_json(KopplungsErgebnis{3}).dump(), R"({"uebernommen":3})");
  EXPECT_EQ(code_form_text(), "Der Code hat 12 Zeichen, z. B. 7K3M-Q9XH-2WPA.");
  EXPECT_EQ(paket_adresse("203.0.113.10", kId), "https://203.0.113.10/kopplung/" + kId + ".bin");
  // A bare IPv6 server address must still give a URL with a host.
  EXPECT_EQ(paket_adresse("2001:db8::1", kId), "https://[2001:db8::1]/kopplung/" + kId + ".bin");
  EXPECT_EQ(vps_client::tls_pin_key(paket_adresse("2001:db8::1", kId)), "tls_pin_[2001:db8::1]_443");
}

}  // namespace
}  // namespace korvex::kopplung
