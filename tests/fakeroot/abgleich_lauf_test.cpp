// Reconciliation runs against the state file in the throw-away server root,
// over the application's own SSH and the server's `flock`. The other computer
// is played by the test: it seals a server map under the same key and puts
// it in place, between runs or between a run's read and write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "config/settings.hpp"
#include "db/database.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/index.hpp"
#include "modules/abgleich/lauf.hpp"
#include "modules/abgleich/stand.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/fakeroot_server.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace korvex::abgleich {
namespace {

using Json = nlohmann::ordered_json;
using test::fakeroot_read;

// The fixture's SSH target is this same machine, so the test opens the server's state file
// directly by its path while the run under test reaches it through SSH.
const std::filesystem::path kDatei = "/opt/korvex-bots/abgleich/stand.bin";

// The SSH runner with hooks: a canned read answer, work before a write, a
// gate that holds a read, and counts.
class Laeufer : public server_skripte::SkriptLaeufer {
 public:
  explicit Laeufer(App& app) : ssh_(app) {}
  std::expected<ssh_eingebaut::ScriptOutput, std::string> ausfuehren(std::string_view skript,
                                                                   std::uint64_t frist) override {
    // The script's opening tells the two kinds apart: one that starts with "set -e" counts as a
    // write, whatever else comes as a read. A write script that began differently would be counted
    // as a read and would get the canned answer.
    if (skript.starts_with("set -e")) {
      ++schreibungen;
      // This hook runs after the run's read and before its write reaches the server, the gap in
      // which a test lets the other computer change the file.
      if (vor_schreiben) vor_schreiben();
    } else {
      ++lesungen;
      // The count is raised before the hook is called, so the hook sees the number of its own
      // read, 1 for the first.
      if (beim_lesen) beim_lesen();
      // A canned answer ends the call here and SSH is not used. Writes have no such short cut and
      // go on to the server.
      if (lese_antwort) return *lese_antwort;
    }
    return ssh_.ausfuehren(skript, frist);
  }
  // Atomic because ASecondRunWaitsForTheFirst uses one runner from two threads.
  std::atomic<int> lesungen{0};
  std::atomic<int> schreibungen{0};
  std::function<void()> vor_schreiben;
  std::function<void()> beim_lesen;
  std::optional<ssh_eingebaut::ScriptOutput> lese_antwort;

 private:
  server_skripte::SshLaeufer ssh_;
};

// Gives the permission bits in octal, or "fehlt" when stat fails. The mask drops the file type: a
// regular file's mode 0100600 becomes "600". Four octal digits and the closing zero fit in the
// eight bytes.
std::string rechte(const std::filesystem::path& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return "fehlt";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

// Holds one server for the whole suite, while each test gets a new database, an empty sync folder
// and cleared keyring entries. The run under test and the test's own reads and writes of the state
// file meet only in that file and in the shared key.
class FakerootAbgleich : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, which laeufer_ relies on: its initializer
  // already dereferences `server`.
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  void SetUp() override {
    // The server outlives the single test, so a state file left by the previous one would
    // otherwise be read as the other computer's entries.
    std::filesystem::remove_all(kDatei.parent_path());
    // These are the keyring entries the tests here write or take over. Without abgleich_geheimnis
    // the next test starts unpaired. The results are dropped because an entry need not exist.
    for (const char* key : {"abgleich_geheimnis", "telegram_token", "hl_private_key__zweit", "vps_base_url"})
      (void)credential_store::delete_credential(key);
    state_ = neuer_rechner();
  }

  // Opens a further database file in the test's folder, k1.db for the first call, k2.db for the
  // next, so no two states share settings or a recorded index.
  std::shared_ptr<AppState> neuer_rechner() {
    auto connection = db::open_database_file(dir_.path() / ("k" + std::to_string(++rechner_) + ".db"));
    if (!connection) throw std::runtime_error(connection.error());
    return std::make_shared<AppState>(std::move(*connection));
  }

  // Creates the sync secret that the run will look up itself, and returns the same key so that the
  // test can seal and open the state file as the other computer.
  Schluessel koppeln() {
    auto schluessel = abgleich_geheimnis_anlegen();
    if (!schluessel) throw std::runtime_error(schluessel.error());
    return *schluessel;
  }

  // Runs one reconciliation with the test's runner and clock. The clock moves on by 1000 at each
  // reading, so stamps can be foretold: the first reading gives 1,001,000. Events are kept as
  // name, blank and payload, such as "abgleich-neu 6".
  std::expected<AbgleichErgebnis, std::string> lauf(AppState& state) {
    return abgleich_lauf(LaufTeile{.state = state,
                                   .laeufer = laeufer_,
                                   .jetzt = [this] { return uhr_ += 1000; },
                                   .melden = [this](std::string_view name, const Json& payload) {
                                     // A run may be on another thread than the one that reads the
                                     // list, so both sides take the mutex.
                                     std::lock_guard lock(mutex_);
                                     ereignisse_.push_back(std::string(name) + " " + payload.dump());
                                   }});
  }
  std::expected<AbgleichErgebnis, std::string> lauf() { return lauf(*state_); }

  // Opens the file with the given key and parses it. A file that is missing, damaged or sealed
  // under another key ends the test with an exception instead of passing as an empty map.
  static Karte server_karte(const Schluessel& schluessel) {
    auto klartext = entsiegeln(schluessel, fakeroot_read(kDatei));
    if (!klartext) throw std::runtime_error(klartext.error());
    return karte_lesen(*klartext).value();
  }
  // What the other computer writes.
  static void server_schreiben(const Schluessel& schluessel, const Karte& karte) {
    std::filesystem::create_directories(kDatei.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the whole file is in
    // place before the next run reads it.
    std::ofstream(kDatei, std::ios::binary | std::ios::trunc) << versiegeln(schluessel, karte_schreiben(karte)).value();
  }

  // The database lock is held until the return. A caller must not hold it already when asking for
  // a setting.
  std::optional<std::string> einstellung(AppState& state, const std::string& key) {
    auto db = state.db.lock();
    return config::read_setting(**db, key).value();
  }
  std::optional<std::string> einstellung(const std::string& key) { return einstellung(*state_, key); }
  void sql(const std::string& text) { (*state_->db.lock())->raw().exec(text); }
  // Returns the first column of the first row as text, names as well as numbers, and "-" when the
  // query finds no row.
  std::string eine_zahl(const std::string& text) {
    auto db = state_->db.lock();
    SQLite::Statement s((*db)->raw(), text);
    return s.executeStep() ? s.getColumn(0).getString() : "-";
  }
  std::vector<std::string> ereignisse() {
    std::lock_guard lock(mutex_);
    return ereignisse_;
  }

  // Members are destroyed in reverse order, so state_ lets go of its database before the folder
  // that holds the file goes.
  test::TempDir dir_;
  int rechner_ = 0;
  std::shared_ptr<AppState> state_;
  Laeufer laeufer_{server->data.app};
  // Starts far above the small stamps such as 5, 7 or 10 that tests give to older entries, and far
  // below the 5,000,000,000,000 used for newer ones.
  std::atomic<std::int64_t> uhr_{1'000'000};
  std::mutex mutex_;
  std::vector<std::string> ereignisse_;
};
test::FakerootServer* FakerootAbgleich::server = nullptr;

TEST_F(FakerootAbgleich, NotPairedTouchesNoServer) {
  const auto ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  EXPECT_EQ(Json(*ergebnis).dump(), R"({"gekoppelt":false,"uebernommen":0,"gesendet":0,"zuletzt":null})");
  // The sum is zero only if neither kind of script was run, so an unpaired run ends before any
  // SSH.
  EXPECT_EQ(laeufer_.lesungen + laeufer_.schreibungen, 0);
  EXPECT_EQ(einstellung("abgleich_zuletzt"), std::nullopt);
}

TEST_F(FakerootAbgleich, FirstRunSendsEverythingThenAnIdleRunOnlyReads) {
  const auto schluessel = koppeln();
  // The blanks around the value are deliberate: the secret must reach the server untrimmed.
  ASSERT_TRUE(credential_store::write_credential("telegram_token", "  12:ab  "));
  auto ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  EXPECT_TRUE(ergebnis->gekoppelt);
  EXPECT_EQ(ergebnis->uebernommen, 0u);
  EXPECT_GT(ergebnis->gesendet, 0u);
  EXPECT_EQ(rechte(kDatei), "600");
  EXPECT_EQ(rechte(kDatei.parent_path()), "700");
  const auto karte = server_karte(schluessel);
  EXPECT_EQ(karte.at("geheimnis:telegram_token").v, Json("  12:ab  "));
  EXPECT_EQ(karte.at("einstellung:language").v, Json("de"));
  // The first reading of the test clock, 1,000,000 + 1000, is the stamp of what this computer
  // sends.
  EXPECT_EQ(karte.at("einstellung:language").t, 1'001'000);

  const std::string vorher = fakeroot_read(kDatei);
  ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  // The fourth reading of the clock over both runs: 1,000,000 + 4 × 1000. The time of the last run
  // moves on even though nothing was exchanged.
  EXPECT_EQ(Json(*ergebnis).dump(), R"({"gekoppelt":true,"uebernommen":0,"gesendet":0,"zuletzt":1004000})");
  EXPECT_EQ(laeufer_.lesungen, 2);
  EXPECT_EQ(laeufer_.schreibungen, 1);
  // Compared byte for byte: the idle run neither wrote nor sealed the same content anew.
  EXPECT_EQ(fakeroot_read(kDatei), vorher);
  EXPECT_EQ(einstellung("abgleich_zuletzt"), "1004000");
  const auto index = index_lesen(einstellung("abgleich_index").value()).value();
  // The index still has the stamp of the first run. An unchanged value does not get a new one.
  EXPECT_EQ(index.at("einstellung:language").t, 1'001'000);
  EXPECT_TRUE(ereignisse().empty());
}

TEST_F(FakerootAbgleich, EntriesOfTheOtherComputerAreTakenOverAndTombstonesDelete) {
  const auto schluessel = koppeln();
  // This bot takes local id 1, so the bot from the server must get a different id here than it may
  // have elsewhere.
  sql("INSERT INTO bot_instances (name, base_url) VALUES ('Eigen', 'https://s.example/eigen')");
  const Json bot = {{"name", "B"}, {"base_url", "https://s.example/b"}, {"symbol", "ETH"}, {"sort_order", 0},
                    {"active", 1}, {"account_id", "zweit"}, {"signal_symbol", nullptr}, {"signal_timeframe", nullptr}};
  const Json konto = {{"id", "zweit"}, {"name", "Zweit"}, {"sort_order", 2}, {"api_valid_until", nullptr}, {"testnet", 0}};
  const Json analyse = {{"name", "Lauf"}, {"symbol", "BTC"}, {"timeframe", nullptr}, {"von", nullptr}, {"bis", nullptr},
                        {"rendite", 1.5}, {"profit_factor", nullptr}, {"trades", 3}, {"exkursion", nullptr},
                        {"max_hebel", nullptr}, {"endkapital", nullptr}, {"paket", "AP8Q"},
                        {"gespeichert_am", "2026-02-03 04:05:06"}};
  // Later than any stamp the test clock reaches, so the entries count as newer than local ones,
  // and a stamp set by this computer would stand out in the check below.
  const std::int64_t spaeter = 5'000'000'000'000;
  Karte andere = {
      {"einstellung:claude_model", {spaeter, Json("claude-x")}},
      {"geheimnis:hl_private_key__zweit", {spaeter, Json(" 0x a ")}},
      {"konto:zweit", {spaeter, konto}},
      {"bot:https://s.example/b", {spaeter, bot}},
      {"merker:https://s.example/b|LONG", {spaeter, Json("1")}},
      {"analyse:" + analyse_schluessel("Lauf", "2026-02-03 04:05:06"), {spaeter, analyse}},
  };
  server_schreiben(schluessel, andere);

  auto ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  // One for each of the six entries in the map; the event carries the same number.
  EXPECT_EQ(ergebnis->uebernommen, 6u);
  EXPECT_EQ(ereignisse(), std::vector<std::string>{"abgleich-neu 6"});
  EXPECT_EQ(einstellung("claude_model"), "claude-x");
  EXPECT_EQ(**credential_store::read_credential("hl_private_key__zweit"), " 0x a ");
  EXPECT_EQ(eine_zahl("SELECT name FROM hl_accounts WHERE id = 'zweit'"), "Zweit");
  const auto id = eine_zahl("SELECT id FROM bot_instances WHERE base_url = 'https://s.example/b'");
  EXPECT_EQ(id, "2");  // its own local id, after the bot of this computer
  EXPECT_EQ(einstellung("alarm_" + id + "_LONG"), "1");
  EXPECT_EQ(eine_zahl("SELECT paket FROM scan_archiv WHERE name = 'Lauf'"), "AP8Q");
  // Nothing taken over goes back with a new stamp.
  auto karte = server_karte(schluessel);
  for (const auto& [key, eintrag] : andere) EXPECT_EQ(karte.at(key).t, spaeter) << key;

  // A secret deleted there, later again.
  karte["geheimnis:hl_private_key__zweit"] = {spaeter + 1, std::nullopt};
  // One above the stamp recorded for this key. Entries whose stamp did not move are not taken over
  // again, hence the count of 2 below.
  karte["einstellung:claude_model"] = {spaeter + 1, Json("claude-y")};
  server_schreiben(schluessel, karte);
  ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  EXPECT_EQ(ergebnis->uebernommen, 2u);
  // The outer value must be present, so this tells a successful lookup that found nothing from a
  // keyring that failed.
  EXPECT_EQ(*credential_store::read_credential("hl_private_key__zweit"), std::nullopt);
  EXPECT_EQ(einstellung("claude_model"), "claude-y");
}

TEST_F(FakerootAbgleich, ARefusedEntryStaysOnTheServer) {
  const auto schluessel = koppeln();
  const Json fern = {{"name", "Fern"}, {"base_url", "http://203.0.113.9/bot"}};
  server_schreiben(schluessel, {{"bot:http://203.0.113.9/bot", {7, fern}}});
  // The second run is the real check: the bot is missing locally, and had the first run recorded
  // it in the index, that would now look like a deletion and go out as a tombstone.
  for (int i = 0; i < 2; ++i) {
    const auto ergebnis = lauf();
    ASSERT_TRUE(ergebnis) << ergebnis.error();
  }
  EXPECT_EQ(eine_zahl("SELECT COUNT(*) FROM bot_instances"), "0");
  const auto karte = server_karte(schluessel);
  EXPECT_EQ(karte.at("bot:http://203.0.113.9/bot").v, fern);
  EXPECT_EQ(karte.at("bot:http://203.0.113.9/bot").t, 7);
  EXPECT_FALSE(index_lesen(einstellung("abgleich_index").value()).value().contains("bot:http://203.0.113.9/bot"));
}

TEST_F(FakerootAbgleich, ANewComputerTakesTheServersValuesOverItsDefaults) {
  const auto schluessel = koppeln();
  // Stamp 5 is far older than this computer's clock, yet the server's value must win: a default
  // that was never reconciled is no local change. The token, which the server lacks, is sent with
  // this computer's own stamp.
  server_schreiben(schluessel, {{"einstellung:language", {5, Json("en")}},
                                {"konto:main", {5, Json{{"id", "main"}, {"name", "Mein Konto"}, {"sort_order", 0},
                                                        {"api_valid_until", nullptr}, {"testnet", 0}}}}});
  ASSERT_TRUE(credential_store::write_credential("telegram_token", "nur hier"));
  const auto ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  EXPECT_EQ(einstellung("language"), "en");
  EXPECT_EQ(eine_zahl("SELECT name FROM hl_accounts WHERE id = 'main'"), "Mein Konto");
  const auto karte = server_karte(schluessel);
  EXPECT_EQ(karte.at("einstellung:language").v, Json("en"));
  EXPECT_EQ(karte.at("einstellung:language").t, 5);
  EXPECT_EQ(karte.at("geheimnis:telegram_token").v, Json("nur hier"));
  EXPECT_EQ(karte.at("geheimnis:telegram_token").t, 1'001'000);
}

TEST_F(FakerootAbgleich, AWriteInBetweenStartsOverAndThreeInARowFail) {
  const auto schluessel = koppeln();
  // This run fills the index. Without it the computer would count as new and the later steps would
  // test the wrong case.
  ASSERT_TRUE(lauf());
  // The other computer's changes are older than this computer's clock: only
  // the recorded stamps keep them from coming back as local changes.
  auto anfang = server_karte(schluessel);
  anfang["einstellung:claude_model"] = {10, Json("alt")};
  server_schreiben(schluessel, anfang);
  // A local change gives the next run something to send. Without it there would be no write and
  // the hook would not be called.
  ASSERT_TRUE(config::write_setting(**state_->db.lock(), "server_ipv4", "203.0.113.1"));
  // The other computer writes a newer model while this one is between read and write.
  int dazwischen = 0;
  laeufer_.vor_schreiben = [&] {
    // Only the first write is disturbed, so the second attempt can succeed.
    if (dazwischen++ > 0) return;
    auto karte = server_karte(schluessel);
    karte["einstellung:claude_model"] = {20, Json("neu")};
    server_schreiben(schluessel, karte);
  };
  auto ergebnis = lauf();
  ASSERT_TRUE(ergebnis) << ergebnis.error();
  // One read by the first run and two by this one: the write that met a changed file made it read
  // again.
  EXPECT_EQ(laeufer_.lesungen, 3);
  EXPECT_EQ(einstellung("claude_model"), "neu");
  auto karte = server_karte(schluessel);
  EXPECT_EQ(karte.at("einstellung:claude_model").v, Json("neu"));
  // Still 20, the other computer's stamp: what an attempt took over is not stamped as a local
  // change by the next.
  EXPECT_EQ(karte.at("einstellung:claude_model").t, 20);
  EXPECT_EQ(karte.at("einstellung:server_ipv4").v, Json("203.0.113.1"));

  // Another write before every write of this run.
  ASSERT_TRUE(config::write_setting(**state_->db.lock(), "server_ipv4", "203.0.113.2"));
  // Each call raises the stamp, to 101, 102 and 103 over the three attempts, so the file differs
  // from what was just read every time.
  std::int64_t t = 100;
  laeufer_.vor_schreiben = [&] {
    auto k = server_karte(schluessel);
    k["einstellung:claude_model"] = {++t, Json("wieder " + std::to_string(t))};
    server_schreiben(schluessel, k);
  };
  ergebnis = lauf();
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.error(),
            "Abgleich: Der Stand auf dem Server änderte sich dreimal hintereinander. Gleich noch einmal.");
  // The value from the earlier run: none of the three writes got through.
  EXPECT_EQ(server_karte(schluessel).at("einstellung:server_ipv4").v, Json("203.0.113.1"));
}

TEST_F(FakerootAbgleich, AFileThatDoesNotOpenIsNeverOverwritten) {
  const auto schluessel = koppeln();
  ASSERT_TRUE(lauf());
  const std::string echt = fakeroot_read(kDatei);
  const std::string entschluesseln = "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)";
  // With a pending local change each run has a reason to write, so an untouched file shows that
  // the failed opening stopped it and not a lack of work.
  ASSERT_TRUE(config::write_setting(**state_->db.lock(), "server_ipv4", "geaendert"));
  // A byte flipped in the nonce, the ciphertext and the tag.
  for (const std::size_t stelle : {std::size_t{0}, std::size_t{20}, echt.size() - 1}) {
    std::string kaputt = echt;
    // XOR with 1 flips the lowest bit, so the byte differs from the original whatever its value
    // was.
    kaputt[stelle] = static_cast<char>(kaputt[stelle] ^ 0x01);
    std::ofstream(kDatei, std::ios::binary | std::ios::trunc) << kaputt;
    const auto ergebnis = lauf();
    ASSERT_FALSE(ergebnis) << stelle;
    EXPECT_EQ(ergebnis.error(), entschluesseln);
    EXPECT_EQ(fakeroot_read(kDatei), kaputt);
  }
  std::ofstream(kDatei, std::ios::binary | std::ios::trunc) << echt;
  // Now the file is intact and the stored key is the wrong one. The error text is the same, as the
  // two cases cannot be told apart.
  ASSERT_TRUE(abgleich_geheimnis_speichern(zufaelliger_schluessel().value()));
  // Run twice, so that a first failure cannot leave something behind that lets the second run
  // overwrite the file.
  for (int i = 0; i < 2; ++i) {
    const auto ergebnis = lauf();
    ASSERT_FALSE(ergebnis);
    EXPECT_EQ(ergebnis.error(), entschluesseln);
  }
  EXPECT_EQ(fakeroot_read(kDatei), echt);
  // The one write is that of the first run, before the damage.
  EXPECT_EQ(laeufer_.schreibungen, 1);
}

TEST_F(FakerootAbgleich, ReadAnswersThatAreRefused) {
  koppeln();
  const std::string hash(64, 'a');
  // An answer is "HASH", a blank, 64 lower-case hex digits and the Base64 text on the next line.
  // Where the first line does not fit, the trimmed stderr follows the message, so " kaputt \n"
  // gives "kaputt" and an empty one leaves the closing blank. A good hash without data fails only
  // at unsealing. In "AB=C" the decoder names symbol 61, the code of "=", at offset 2.
  const std::vector<std::pair<ssh_eingebaut::ScriptOutput, std::string>> faelle = {
      {{"HASH \n", "", 0}, "Abgleich: unerwartete Antwort vom Server. "},
      {{"HASH " + hash + "\n", "", 0}, "Daten zu kurz"},
      {{"HASH " + hash + "\nAB=C\n", "", 0}, "Invalid symbol 61, offset 2."},
      {{"HASH abc'; rm -rf /\nAAAA\n", " kaputt \n", 0}, "Abgleich: unerwartete Antwort vom Server. kaputt"},
      {{"HASH " + std::string(64, 'A') + "\n", "", 0}, "Abgleich: unerwartete Antwort vom Server. "},
      {{"hash leer\n", "Fehler", 1}, "Abgleich: unerwartete Antwort vom Server. Fehler"},
      {{"", "", 0}, "Abgleich: unerwartete Antwort vom Server. "},
  };
  for (const auto& [antwort, text] : faelle) {
    laeufer_.lese_antwort = antwort;
    const auto ergebnis = lauf();
    ASSERT_FALSE(ergebnis) << antwort.stdout;
    EXPECT_EQ(ergebnis.error(), text) << antwort.stdout;
  }
  // No refused answer may be taken for an empty server, which would lead to a write.
  EXPECT_EQ(laeufer_.schreibungen, 0);
}

TEST_F(FakerootAbgleich, ASecondRunWaitsForTheFirst) {
  koppeln();
  std::mutex m;
  std::condition_variable cv;
  bool frei = false;
  std::vector<std::string> folge;
  // Holds a read until `frei` is set. Waiting releases `m`, so the main thread can look at `folge`
  // meanwhile. Once `frei` is true the second run's read passes straight through.
  laeufer_.beim_lesen = [&] {
    std::unique_lock lock(m);
    folge.push_back("lesen " + std::to_string(laeufer_.lesungen.load()));
    cv.notify_all();
    cv.wait(lock, [&] { return frei; });
  };
  std::thread erster([&] {
    // A failed ASSERT leaves only this lambda, and the entry below is then missing, which the size
    // check at the end notices.
    ASSERT_TRUE(lauf());
    std::lock_guard lock(m);
    folge.push_back("erster fertig");
  });
  {
    std::unique_lock lock(m);
    // The second thread starts only after the first is inside its read; otherwise either of them
    // could come first.
    cv.wait(lock, [&] { return !folge.empty(); });
  }
  std::thread zweiter([&] { ASSERT_TRUE(lauf()); });
  {
    // While the first run is held, the second must not read: given a
    // moment, a second read would show up here.
    std::unique_lock lock(m);
    // Returns false when half a second passes without a second entry. EXPECT lets the test go on
    // after a failure: leaving here would destroy joinable threads, which ends the program.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return folge.size() > 1; }));
    // Set under the mutex, so the waiting read cannot check the old value and then miss the
    // wake-up.
    frei = true;
  }
  cv.notify_all();
  // After both joins no other thread touches `folge`, so the checks below read it without the
  // lock.
  erster.join();
  zweiter.join();
  // Once the first run lets go of the lock, the second may read before the
  // first thread has noted its end: both orders of those two are right.
  ASSERT_EQ(folge.size(), 3u);
  // The first entry is fixed, since the main thread waited for it. The other two are compared as a
  // set, which leaves their order open.
  EXPECT_EQ(folge[0], "lesen 1");
  EXPECT_EQ(std::set<std::string>(folge.begin() + 1, folge.end()), (std::set<std::string>{"erster fertig", "lesen 2"}));
}

}  // namespace
}  // namespace korvex::abgleich
