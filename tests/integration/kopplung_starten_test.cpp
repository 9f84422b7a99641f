// Publishing a pairing package against a runner with canned answers, the
// real Secret Service and the real ssh-keygen: what the sealed package holds,
// the key pair made once, the time limits and the failure texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/kopplung/kopplungscode.hpp"
#include "modules/kopplung/paket.hpp"
#include "modules/kopplung/veroeffentlichen.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "platform/base64.hpp"
#include "support/file_text.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::kopplung {
namespace {

const std::string kHostSchluessel = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHostSchluesselDesServers";

// One recorded call, so that tests can check which script ran, in what order and with which limit.
struct Lauf {
  std::string skript;
  std::uint64_t frist = 0;
};

// Answers the host key script and the publish script as told.
class Laeufer : public server_skripte::SkriptLaeufer {
 public:
  // Records the call before answering, so a call that is told to fail is counted too. Every script
  // other than the host key script gets the publish answer.
  std::expected<ssh_eingebaut::ScriptOutput, std::string> ausfuehren(std::string_view skript,
                                                                   std::uint64_t frist) override {
    // Copied into a string because the view need not outlive the call, while the tests read the
    // text afterwards.
    laeufe.push_back({std::string(skript), frist});
    if (skript == host_schluessel_skript()) return host;
    return veroeffentlichung;
  }
  std::vector<Lauf> laeufe;
  // The blanks and the line break around the key are deliberate: the package must hold the bare
  // key, so the output has to be trimmed on the way.
  std::expected<ssh_eingebaut::ScriptOutput, std::string> host = ssh_eingebaut::ScriptOutput{"  " + kHostSchluessel + "\n", "", 0};
  std::expected<ssh_eingebaut::ScriptOutput, std::string> veroeffentlichung = ssh_eingebaut::ScriptOutput{"KOPPLUNG_OK\n", "", 0};
};

// Gives the permission bits in octal, "600" for example. The mask 07777 leaves at most four
// digits, which fit the buffer with room for the end mark.
std::string rechte(const std::filesystem::path& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return "fehlt";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

// The Base64 lines between the here-document's markers, decoded.
std::string paket_aus_skript(const std::string& skript) {
  const std::string anfang = "<<'KORVEX_KOPPLUNG_ENDE'\n";
  // The search for the closing marker starts behind the opening line, because the marker's name
  // stands in that line too.
  const auto von = skript.find(anfang) + anfang.size();
  const auto bis = skript.find("KORVEX_KOPPLUNG_ENDE\n", von);
  std::string text;
  for (char c : skript.substr(von, bis - von))
    if (c != '\n') text += c;
  // value() throws when the text is not valid Base64, so a damaged package ends the test here.
  return platform::base64::decode(text).value();
}

class KopplungStarten : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    ASSERT_TRUE(credential_store::write_credential("server_host", "203.0.113.10"));
    ASSERT_TRUE(credential_store::write_credential("server_user", "deploy"));
  }
  // Builds the parts anew for each call but passes the fixture's runner and counter, so answers
  // changed between two calls take effect and the records add up. The clock stands still at the
  // given milliseconds.
  std::expected<KopplungsCode, std::string> starten(std::int64_t jetzt = 1'700'000'000'000) {
    return kopplung_starten(StartTeile{.app = app_.app,
                                       .laeufer = laeufer_,
                                       .lauf =
                                           [this]() -> std::expected<abgleich::AbgleichErgebnis, std::string> {
                                             // Counted before the failure is looked at, so a
                                             // failed sync run counts as well.
                                             ++laeufe_;
                                             if (lauf_fehler_) return std::unexpected(*lauf_fehler_);
                                             return abgleich::AbgleichErgebnis{.gekoppelt = true};
                                           },
                                       .jetzt = [jetzt] { return jetzt; }});
  }
  std::filesystem::path schluessel() { return app_.dir / "ssh" / "korvex_core_ed25519"; }

  test::TestApp app_;
  Laeufer laeufer_;
  int laeufe_ = 0;
  std::optional<std::string> lauf_fehler_;
};

TEST_F(KopplungStarten, ThePackageHoldsTheAccessUnderTheCodesKey) {
  const auto code = starten();
  ASSERT_TRUE(code) << code.error();
  // The code is valid for 600000 ms, ten minutes from the clock's time.
  EXPECT_EQ(code->gueltig_bis_ms, 1'700'000'600'000);
  EXPECT_EQ(laeufe_, 1);
  // ssh-keygen made the pair.
  EXPECT_EQ(rechte(schluessel()), "600");
  EXPECT_NE(test::read_file_text(schluessel()).find("PRIVATE KEY"), std::string::npos);

  // Exactly two scripts, host key first: its answer is part of the package that the second one
  // publishes. Each has its own limit, 30 and 60.
  ASSERT_EQ(laeufer_.laeufe.size(), 2u);
  EXPECT_EQ(laeufer_.laeufe[0].skript, host_schluessel_skript());
  EXPECT_EQ(laeufer_.laeufe[0].frist, 30u);
  EXPECT_EQ(laeufer_.laeufe[1].frist, 60u);

  // Package id and key are derived from the code alone, as the other side has to do, since the
  // code is all it is given.
  const auto ableitung = kopplung_ableiten(kopplungscode_pruefen(code->code).value());
  const std::string& skript = laeufer_.laeufe[1].skript;
  // Takes the package out of the script, wraps it again and expects the same script byte for byte.
  // That fixes the line layout of the Base64 and the package id in one comparison.
  EXPECT_EQ(skript, veroeffentlichungsskript(ableitung.paket_id,
                                             platform::base64::in_lines(platform::base64::encode(paket_aus_skript(skript)))));
  const auto klartext = abgleich::entsiegeln(ableitung.schluessel, paket_aus_skript(skript));
  ASSERT_TRUE(klartext) << klartext.error();
  const auto paket = paket_lesen(*klartext);
  ASSERT_TRUE(paket) << paket.error();
  // Reading and writing again must give the same text, so the parsed fields lose nothing that was
  // in the package.
  EXPECT_EQ(*klartext, paket_schreiben(*paket));
  EXPECT_EQ(paket->host, "203.0.113.10");
  EXPECT_EQ(paket->user, "deploy");
  // The private key travels as the whole file, final line break included. The public key travels
  // without it, hence the added "\n" in the comparison below.
  EXPECT_EQ(paket->ssh_privat, test::read_file_text(schluessel()));
  const std::string oeffentlich = test::read_file_text(server_zugang::public_key_path(schluessel()));
  EXPECT_EQ(paket->ssh_oeffentlich + "\n", oeffentlich);
  EXPECT_EQ(paket->host_schluessel, kHostSchluessel);
  // Loaded from where the app keeps it, to show that the package carries that same sync key: its
  // 32 raw bytes as Base64.
  const auto sync = abgleich::abgleich_geheimnis_laden();
  ASSERT_TRUE(sync);
  EXPECT_EQ(paket->geheimnis, platform::base64::encode(std::string(reinterpret_cast<const char*>(sync->bytes().data()), 32)));

  // A second pairing keeps the key pair and the sync key, with a new code.
  const auto zweiter = starten();
  ASSERT_TRUE(zweiter) << zweiter.error();
  EXPECT_NE(zweiter->code, code->code);
  EXPECT_EQ(test::read_file_text(schluessel()), paket->ssh_privat);
  EXPECT_EQ(abgleich::abgleich_geheimnis_laden(), sync);
}

TEST_F(KopplungStarten, FailureTexts) {
  // The exit code 1 makes this a failure. Both outputs are trimmed and then joined with nothing
  // between them, which gives "teil einskein Platz".
  laeufer_.veroeffentlichung = ssh_eingebaut::ScriptOutput{" teil eins \n", "\n kein Platz \n", 1};
  auto code = starten();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Kopplung: Paket ließ sich nicht ablegen. teil einskein Platz");

  // The publish answer above would still fail too, but the host key script runs first, so its
  // error comes back, unchanged.
  laeufer_.host = std::unexpected(std::string("Server antwortet nicht"));
  code = starten();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Server antwortet nicht");

  // The records are emptied so that the check below can show that no script ran: a failed sync run
  // ends the pairing before the server is asked for anything.
  laeufer_.laeufe.clear();
  lauf_fehler_ = "Abgleich: Stand ließ sich nicht schreiben. voll";
  code = starten();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), *lauf_fehler_);
  EXPECT_TRUE(laeufer_.laeufe.empty());

  // The runner's host error is still set. Getting the address text instead shows that the missing
  // address is noticed before the host key script.
  lauf_fehler_.reset();
  ASSERT_TRUE(credential_store::delete_credential("server_host"));
  code = starten();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), server_zugang::kKeineServerAdresse);
}

TEST_F(KopplungStarten, AClockBeforeTheEpochCountsAsZero) {
  // The time is raised to 0 before the ten minutes are added: the result is 600000, not 599995.
  const auto code = starten(-5);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(code->gueltig_bis_ms, 600'000);
}

}  // namespace
}  // namespace korvex::kopplung
