// Pairing a second computer through the throw-away server root: computer A
// (this process, the root's key, the shared keyring) publishes a package over
// SSH; computer B (korvex-core in browser mode with a keyring and a data
// folder of its own) redeems the code over HTTPS from nginx on 443 and
// reconciles over SSH.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/kopplung/einloesen.hpp"
#include "modules/kopplung/kopplungscode.hpp"
#include "modules/kopplung/paket.hpp"
#include "modules/kopplung/veroeffentlichen.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"
#include "support/file_text.hpp"
#include "support/ipc_programm.hpp"
#include "support/kopplung_server.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::kopplung {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::fakeroot_read;

const fs::path kPaketOrdner = "/var/www/korvex-kopplung";
const fs::path kSchnipsel = "/etc/nginx/korvex-bots.d/kopplung.conf";
// Compared byte for byte with what the publishing run writes, so changing a single space in the
// generated snippet breaks the tests. The alias ends in a slash because nginx replaces the
// location prefix with it: /kopplung/abc.bin is read from /var/www/korvex-kopplung/abc.bin.
const std::string kSchnipselText =
    "    # Korvex·Core: Kopplung eines weiteren Geräts\n    location /kopplung/ {\n        alias "
    "/var/www/korvex-kopplung/;\n        autoindex off;\n        default_type application/octet-stream;\n    }\n";

// The mask drops the file type bits, so a regular file with st_mode 0100644 gives "644". A path
// that cannot be examined gives "fehlt", which shows up in the failed comparison instead of ending
// the test with an exception.
std::string rechte(const fs::path& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return "fehlt";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

// The package files and copies in the web folder.
std::vector<std::string> pakete() {
  std::vector<std::string> namen;
  std::error_code ec;
  // With the error code, a missing folder yields an empty list instead of an exception, so "no
  // package" also holds when the folder was never created. Every name is listed, not just *.bin,
  // so a leftover copy makes the comparisons fail too.
  for (const auto& e : fs::directory_iterator(kPaketOrdner, ec)) namen.push_back(e.path().filename().string());
  return namen;
}

// The second computer: korvex-core with a keyring and a data folder of its own.
struct RechnerB {
  // The body launches the program with the keyring's environment and the data folder, so both must
  // exist by then. The declaration order ensures that, and on destruction programm goes before the
  // dir and keyring it was started with.
  RechnerB() : keyring(test::KeyringSession::another()) {
    auto env = keyring->environment();
    env.emplace_back("SPDLOG_LEVEL", "trace");
    programm = std::make_unique<test::IpcProgramm>(test::KorvexLaunch{.data_dir = dir.path(), .env = env});
  }
  std::optional<std::string> geheimnis(const std::string& key) const {
    auto r = keyring->secret_tool({"lookup", "service", "korvex-core-b", "key", key});
    // Any nonzero exit counts as "no such entry", so the tests can compare a missing secret
    // directly with std::nullopt.
    if (r.exit_code != 0) return std::nullopt;
    return r.stdout_text;
  }
  std::pair<int, Json> einloesen(const std::string& adresse, const std::string& code) {
    auto antwort = programm->rufe("kopplung_einloesen", Json{{"adresse", adresse}, {"code", code}});
    antworten += antwort.second.dump();
    return antwort;
  }

  std::unique_ptr<test::KeyringSession> keyring;
  test::TempDir dir;
  std::unique_ptr<test::IpcProgramm> programm;
  std::string antworten;  // everything the page of B was told
};

class FakerootKopplung : public ::testing::Test {
 protected:
  // One server A serves the whole suite, so its files, settings and keyring entries outlive a
  // single test. SetUp clears only what the pairing itself leaves behind.
  static void SetUpTestSuite() {
    test::kopplung_server_einrichten();
    a = new test::FakerootServer();
  }
  static void TearDownTestSuite() { delete a; }

  void SetUp() override {
    // The nginx snippet is not removed here. A test that needs it absent or different must arrange
    // that itself. Without the sync key in the keyring, each test starts as if A had never
    // published.
    fs::remove_all(kPaketOrdner);
    fs::remove_all("/opt/korvex-bots/abgleich");
    (void)credential_store::delete_credential("abgleich_geheimnis");
  }

  static std::expected<KopplungsCode, std::string> starten(App& app) { return kopplung_starten(app); }

  static std::string einstellung_von(const std::string& datenbank, const std::string& key) {
    SQLite::Database db(datenbank, SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT value FROM app_settings WHERE key = ?");
    q.bind(1, key);
    // The placeholder tells a missing row from a setting that was stored as an empty string.
    return q.executeStep() ? q.getColumn(0).getString() : "<keiner>";
  }

  static inline test::FakerootServer* a = nullptr;
};

// Imitates a user who types the code without its dashes and in lower case: "7K3M-Q9XH-2WPA"
// becomes "7k3mq9xh2wpa". The cast to unsigned char is needed because std::tolower is undefined
// for negative char values.
std::string ohne_striche_klein(std::string code) {
  std::string aus;
  for (char c : code)
    if (c != '-') aus += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aus;
}

// Every regular file under the folder, as one text with its name.
std::string alles_unter(const fs::path& ordner) {
  std::string text;
  std::error_code ec;
  // Errors end the walk quietly, and a missing folder gives an empty text. Callers that search the
  // result for something that must be absent therefore have to check first that it is not empty.
  // The path is included so that a secret in a file name is found as well.
  for (auto it = fs::recursive_directory_iterator(ordner, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) text += it->path().string() + "\n" + test::read_file_text(it->path()) + "\n";
  return text;
}

TEST_F(FakerootKopplung, APublishesAndBRedeemsWithTheSameAccess) {
  {
    // The inner block releases the database lock before the pairing starts on the same app. The
    // value written here serves as a marker: finding it at B later proves that settings were
    // carried over.
    auto db = a->data.app.state()->db.lock();
    ASSERT_TRUE(config::write_setting(**db, "claude_model", "modell-von-a"));
  }
  test::LogCapture log({"korvex_core_lib", abgleich::kLogTarget, "korvex_core_lib::modules::server_zugang",
                        "korvex_core_lib::modules::ssh_eingebaut"},
                       spdlog::level::trace);
  // The expiry is taken from a clock reading somewhere inside the call, so it is bracketed by one
  // reading before and one after. With 1000 and 1500 ms, any expiry from 601000 to 601500 passes,
  // which is ten minutes ahead.
  const std::int64_t vorher = abgleich::systemzeit_ms();
  const auto code = starten(a->data.app);
  ASSERT_TRUE(code) << code.error();
  const std::int64_t nachher = abgleich::systemzeit_ms();
  const auto kanonisch = kopplungscode_pruefen(code->code);
  ASSERT_TRUE(kanonisch) << code->code;
  // Twelve symbols in three groups of four, plus two dashes.
  EXPECT_EQ(code->code.size(), 14u);
  EXPECT_GE(code->gueltig_bis_ms, vorher + 600'000);
  EXPECT_LE(code->gueltig_bis_ms, nachher + 600'000);

  // File name and sealing key both follow from the code alone. That is why B can find and open the
  // package knowing only the code, and why the test can work out the expected name here.
  const auto ableitung = kopplung_ableiten(*kanonisch);
  EXPECT_EQ(pakete(), std::vector<std::string>{ableitung.paket_id + ".bin"});
  EXPECT_EQ(rechte(kPaketOrdner), "755");
  EXPECT_EQ(rechte(kPaketOrdner / (ableitung.paket_id + ".bin")), "644");
  EXPECT_EQ(fakeroot_read(kSchnipsel), kSchnipselText);
  // SetUp deleted this entry, so finding it now shows that publishing created and stored a key. It
  // is kept for the search for leaked secrets below.
  const auto sync = abgleich::abgleich_geheimnis_laden();
  ASSERT_TRUE(sync);

  RechnerB b;
  // Scheme, port and path are deliberately misleading: only the host may count. The pin checked
  // below is filed under port 443, not 8443.
  const auto [status, antwort] = b.einloesen("https://127.0.0.1:8443/x", ohne_striche_klein(code->code));
  ASSERT_EQ(status, 200) << antwort.dump() << b.programm->prozess().stderr_text();
  ASSERT_TRUE(antwort.contains("uebernommen")) << antwort.dump();
  EXPECT_GE(antwort["uebernommen"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(einstellung_von(b.programm->datenbank(), "claude_model"), "modell-von-a");

  // value() throws if A has no entry, so two missing entries cannot pass as equal.
  EXPECT_EQ(b.geheimnis("server_host"), credential_store::read_credential("server_host").value());
  EXPECT_EQ(b.geheimnis("server_user"), credential_store::read_credential("server_user").value());
  EXPECT_EQ(b.geheimnis("abgleich_geheimnis"), credential_store::read_credential("abgleich_geheimnis").value());
  for (const std::string datei : {"korvex_core_ed25519", "korvex_core_ed25519.pub"}) {
    EXPECT_EQ(test::read_file_text(b.dir / "ssh" / datei), test::read_file_text(a->data.dir / "ssh" / datei)) << datei;
  }
  // OpenSSH refuses a private key that others can read, so the copy must arrive with the strict
  // mode.
  EXPECT_EQ(rechte(b.dir / "ssh" / "korvex_core_ed25519"), "600");
  const std::string host_zeile = fakeroot_read("/etc/ssh/ssh_host_ed25519_key.pub");
  EXPECT_NE(test::read_file_text(b.dir / "ssh" / "known_hosts")
                .find("127.0.0.1 " + host_zeile.substr(0, host_zeile.rfind(' ')) + "\n"),
            std::string::npos);
  EXPECT_EQ(b.geheimnis("tls_pin_127.0.0.1_443"), test::kopplung_zertifikat_abdruck());
  EXPECT_EQ(pakete(), std::vector<std::string>{});

  // Nothing new since: the closing run took over what A had.
  const auto [nochmal_status, nochmal] = b.programm->rufe("abgleich_jetzt");
  ASSERT_EQ(nochmal_status, 200) << nochmal.dump();
  EXPECT_EQ(nochmal["uebernommen"], 0);

  // The code is well formed and was valid a moment ago, so this refusal can only come from the
  // package being gone: a code works once.
  const auto [weg_status, weg] = b.einloesen("127.0.0.1", code->code);
  EXPECT_NE(weg_status, 200);
  EXPECT_EQ(weg, std::string(kCodeUnbekannt));

  // The code, the sync key and the package key appear nowhere but in the sealed package.
  const auto roh = [](const abgleich::Schluessel& s) {
    // The length is passed explicitly because a key may contain zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(s.bytes().data()), s.bytes().size());
  };
  const std::vector<std::pair<std::string, std::string>> geheim = {
      {"Code", code->code},
      {"Code kanonisch", *kanonisch},
      {"Code getippt", ohne_striche_klein(code->code)},
      {"Abgleichschlüssel", roh(*sync)},
      {"Abgleichschlüssel Base64", platform::base64::encode(roh(*sync))},
      {"Paketschlüssel", roh(ableitung.schluessel)},
      {"Paketschlüssel Base64", platform::base64::encode(roh(ableitung.schluessel))},
      {"Paketschlüssel hex", platform::hex_lower(ableitung.schluessel.bytes())},
  };
  const std::vector<std::pair<std::string, std::string>> orte = {
      {"Log von A", log.text()},
      {"Log von B", b.programm->prozess().stderr_text() + b.programm->prozess().stdout_text()},
      {"Seite von B", b.antworten},
      {"Daten von A", alles_unter(a->data.dir.path())},
      {"Daten von B", alles_unter(b.dir.path())},
      {"nginx", alles_unter("/var/log/nginx")},
      {"/var/www", alles_unter("/var/www")},
      {"/opt/korvex-bots", alles_unter("/opt/korvex-bots")},
  };
  for (const auto& [ort, text] : orte) {
    // An empty text would pass every search below without proving anything, for instance after a
    // folder was renamed.
    EXPECT_FALSE(text.empty()) << ort;
    for (const auto& [was, wert] : geheim) EXPECT_EQ(text.find(wert), std::string::npos) << was << " in " << ort;
  }
}

TEST_F(FakerootKopplung, ASnippetChangedByHandStays) {
  // The added line is only a comment, so nginx still accepts the file while its text no longer
  // matches the generated one.
  const std::string von_hand = kSchnipselText + "    # von Hand ergänzt\n";
  test::write_file_text(kSchnipsel, von_hand);
  const auto code = starten(a->data.app);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(fakeroot_read(kSchnipsel), von_hand);
  EXPECT_EQ(pakete().size(), 1u);
}

TEST_F(FakerootKopplung, ASnippetNginxRefusesLeavesNoPackage) {
  fs::remove(kSchnipsel);
  // A second location of the same path: nginx -t refuses the new snippet.
  const fs::path doppelt = "/etc/nginx/korvex-bots.d/doppelt.conf";
  test::write_file_text(doppelt, "    location /kopplung/ { return 404; }\n");
  const auto code = starten(a->data.app);
  // Removed before the first assertion, because a failing ASSERT leaves the test at once and the
  // duplicate would make nginx refuse its configuration in later tests.
  fs::remove(doppelt);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Kopplung: Paket ließ sich nicht ablegen. NGINX_FEHLER");
  EXPECT_EQ(pakete(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(kSchnipsel));
}

TEST_F(FakerootKopplung, AFailedWriteLeavesNoCopy) {
  // Not Base64: "base64 -d" fails after it created the copy.
  const auto ausgabe = a->run(veroeffentlichungsskript(std::string(32, 'c'), "!!!!\n"));
  EXPECT_EQ(ausgabe.stdout.find("KOPPLUNG_OK"), std::string::npos);
  EXPECT_NE(ausgabe.exit_code, 0);
  EXPECT_EQ(pakete(), std::vector<std::string>{});
}

TEST_F(FakerootKopplung, AWithoutAUsableHostKey) {
  const fs::path datei = "/etc/ssh/ssh_host_ed25519_key.pub";
  const std::string echt = fakeroot_read(datei);
  // The empty string stands for a missing file. The second case has a host key line, but of type
  // RSA instead of Ed25519. Both must end in the same message.
  for (const std::string& inhalt : {std::string(), std::string("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ rsa-host\n")}) {
    fs::remove(datei);
    if (!inhalt.empty()) test::write_file_text(datei, inhalt);
    const auto code = starten(a->data.app);
    ASSERT_FALSE(code) << inhalt;
    EXPECT_EQ(code.error(), kKeinServerSchluessel) << inhalt;
  }
  test::write_file_text(datei, echt);
  EXPECT_EQ(pakete(), std::vector<std::string>{});
}

TEST_F(FakerootKopplung, APrivateKeyWithoutItsPublicHalf) {
  test::TestApp c;
  const auto ordner = server_zugang::ssh_folder(c.app);
  ASSERT_TRUE(ordner) << ordner.error();
  ASSERT_TRUE(platform::write_file_atomically(*ordner / "korvex_core_ed25519",
                                              fakeroot_read(a->data.dir / "ssh" / "korvex_core_ed25519"), 0600));
  // With the host already known, an unknown host key cannot be the reason for the refusal; only
  // the public key is missing.
  fs::copy_file(a->data.dir / "ssh" / "known_hosts", *ordner / "known_hosts");
  const auto code = starten(c.app);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Öffentlicher Schlüssel unlesbar: No such file or directory");
  EXPECT_FALSE(fs::exists(*ordner / "korvex_core_ed25519.pub"));  // ssh-keygen did not run
}

// A package sealed under the code's key, as the other computer leaves it.
void paket_ablegen(const std::string& kanonisch, const std::string& inhalt, bool versiegelt = true) {
  // The same code always gives the same file name, so each call replaces the package of the case
  // before. Unsealed content lands under the right name, so B fetches it but cannot open it.
  const auto ableitung = kopplung_ableiten(kanonisch);
  fs::create_directories(kPaketOrdner);
  test::write_file_text(kPaketOrdner / (ableitung.paket_id + ".bin"),
                        versiegelt ? abgleich::versiegeln(ableitung.schluessel, inhalt).value() : inhalt);
}

TEST_F(FakerootKopplung, BRefusesWhatItCannotUse) {
  ASSERT_TRUE(starten(a->data.app));  // the snippet is in place
  RechnerB b;
  const auto nichts_gespeichert = [&](const std::string& fall) {
    // The certificate pin is left out on purpose, since whether it stays depends on whether the
    // package could be opened.
    for (const std::string key : {"server_host", "server_user", "abgleich_geheimnis"})
      EXPECT_EQ(b.geheimnis(key), std::nullopt) << key << ": " << fall;
    EXPECT_FALSE(fs::exists(b.dir / "ssh" / "korvex_core_ed25519")) << fall;
    EXPECT_FALSE(fs::exists(b.dir / "ssh" / "known_hosts")) << fall;
  };

  // Eleven symbols instead of twelve. The address is empty as well, so the answer also shows that
  // the form of the code is reported first.
  auto [status, antwort] = b.einloesen("", "7K3M-Q9XH-2WP");
  EXPECT_EQ(antwort, code_form_text());

  const std::string code = "7K3MQ9XH2WPA";
  // Nothing listens on 443 there.
  std::tie(status, antwort) = b.einloesen("https://127.0.0.2/", code);
  ASSERT_TRUE(antwort.is_string()) << antwort.dump();
  EXPECT_TRUE(antwort.get<std::string>().starts_with("127.0.0.2 ist nicht erreichbar: ")) << antwort.dump();

  // A file nginx may not read: 403.
  paket_ablegen(code, "geheim", false);
  fs::permissions(kPaketOrdner / (kopplung_ableiten(code).paket_id + ".bin"), fs::perms::owner_read | fs::perms::owner_write);
  std::tie(status, antwort) = b.einloesen("127.0.0.1", code);
  EXPECT_EQ(antwort, "Server antwortet mit 403.");

  paket_ablegen(code, "<html><body>Willkommen bei nginx!</body></html>\n", false);
  // The 403 case had reduced the mode to 0600. Adding group and others read gives 0644, so nginx
  // can deliver the page and the refusal comes from its content.
  fs::permissions(kPaketOrdner / (kopplung_ableiten(code).paket_id + ".bin"), fs::perms::others_read | fs::perms::group_read,
                  fs::perm_options::add);
  std::tie(status, antwort) = b.einloesen("127.0.0.1", code);
  EXPECT_EQ(antwort, std::string(kCodePasstNicht));
  nichts_gespeichert("Standardseite");
  // Not the publisher's package: its certificate is not pinned.
  EXPECT_EQ(b.geheimnis("tls_pin_127.0.0.1_443"), std::nullopt);

  const std::string host_zeile = fakeroot_read("/etc/ssh/ssh_host_ed25519_key.pub");
  // Everything is A's real data, so each case below fails only because of the one field it spoils.
  Paket paket{"127.0.0.1", "root", fakeroot_read(a->data.dir / "ssh" / "korvex_core_ed25519"),
              fakeroot_read(a->data.dir / "ssh" / "korvex_core_ed25519.pub"),
              host_zeile.substr(0, host_zeile.rfind(' ')), ""};
  // One byte below and one above the required 32. In Base64 all three lengths take 44 characters,
  // so only a check of the decoded bytes can tell them apart.
  for (const std::size_t laenge : {31u, 33u}) {
    paket.geheimnis = platform::base64::encode(std::string(laenge, 'k'));
    paket_ablegen(code, paket_schreiben(paket));
    std::tie(status, antwort) = b.einloesen("127.0.0.1", code);
    EXPECT_EQ(antwort, std::string(kPaketUnvollstaendig)) << laenge;
    nichts_gespeichert(std::to_string(laenge) + " Bytes");
    // The package opened: the certificate is the publisher's and stays pinned.
    EXPECT_EQ(b.geheimnis("tls_pin_127.0.0.1_443"), test::kopplung_zertifikat_abdruck());
  }

  // The key now has the right length, which leaves the user name as the only reason to refuse.
  paket.geheimnis = platform::base64::encode(std::string(32, 'k'));
  paket.user = "Root;reboot";
  paket_ablegen(code, paket_schreiben(paket));
  std::tie(status, antwort) = b.einloesen("127.0.0.1", code);
  EXPECT_EQ(antwort, "„Root;reboot“ ist kein Benutzername für den Server (meist root).");
  nichts_gespeichert("Benutzer");
}

}  // namespace
}  // namespace korvex::kopplung
