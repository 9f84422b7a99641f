// The server preparation, the bot set-up and the strategy upload end to end:
// the real korvex-core in browser mode, its calls through POST /ipc, its
// runner over ssh to the server root's sshd on 127.0.0.1:22, nginx on 443 and
// the bot service as the install script starts it.
#include <SQLiteCpp/Database.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "bot_skripte_helfer.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/strategie.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/ipc_programm.hpp"

namespace korvex::bot_einrichtung {
namespace {

using namespace server_skripte::bot_helfer;
using Json = nlohmann::ordered_json;

// Goes into the credential store in the suite set-up and again into the config.json that test B
// expects, so both places follow a change here.
constexpr std::string_view kSteuer = "steuer-passwort-12";
// "0x" plus 32 times "4f" makes 66 characters, the hex form of a 32-byte key. Both accounts share
// it.
const std::string kSchluessel = [] {
  std::string k = "0x";
  for (int i = 0; i < 32; ++i) k += "4f";
  return k;
}();

// Drops the colons and lowers the letters, so "AB:CD" becomes "abcd", the form in which the pin is
// stored. The cast to unsigned char is needed because std::tolower is undefined for negative char
// values.
std::string als_pin(std::string abdruck) {
  std::string pin;
  for (char c : abdruck)
    if (c != ':') pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pin;
}

// "AB:CD:…" as openssl prints it.
std::string als_openssl(const std::string& pin) {
  // The way back from als_pin: two digits at a time, upper case, with a colon before each pair but
  // the first, so "abcd" becomes "AB:CD".
  std::string text;
  for (std::size_t i = 0; i < pin.size(); i += 2) {
    if (i) text += ':';
    for (char c : pin.substr(i, 2)) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// One server root and one running program serve the whole suite, and the tests build on each other
// in the order they are written: A stores the pin that B requires, B installs alpha1, and C looks
// up that bot's row. C therefore cannot run alone, and a test put in between must leave the pin,
// the row and the folder of alpha1 as they are.
class FakerootBotEinrichtenIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::fakeroot_hyperliquid_starten();
    // The application's key, known host and server target, as the server card stores them.
    zugang = new test::FakerootServer();
    // The session's environment is handed to the program below. That is how pin() in this process
    // can read what the program stores in its own.
    const auto& keyring = test::KeyringSession::shared();
    // The suffixes __tn and __tz are the ids of the two hl_accounts rows inserted below. A failed
    // write leaves the set-up at once, before the program exists; the pointer then stays null,
    // which delete accepts.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"vps_control_secret", std::string(kSteuer)},
             {"hl_private_key__tn", kSchluessel},
             {"hl_master_address__tn", "0x" + std::string(40, 'b')},
             {"hl_account_address__tn", "0x" + std::string(40, 'c')},
             {"hl_private_key__tz", kSchluessel},
             {"hl_master_address__tz", "0x" + std::string(40, 'b')},
             {"hl_account_address__tz", "0x" + std::string(40, 'd')},
         })
      ASSERT_TRUE(credential_store::write_credential(key, value)) << key;

    programm = new test::IpcProgramm(programm_am_server(*zugang, keyring.environment()));
    // Has to follow the program's start, because sql() asks the program for the path of its
    // database.
    sql("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('tn', 'Test', 1, 1), ('tz', 'Zwei', 2, 1)");
  }
  static void TearDownTestSuite() {
    // The program was built on the server root, so it goes first.
    delete programm;
    delete zugang;
  }

  static void sql(const std::string& text) {
    // A connection of its own for each call, closed on return. Without OPEN_CREATE a missing
    // database throws instead of appearing as an empty one.
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READWRITE);
    db.exec(text);
  }
  static std::string wert(const std::string& query) {
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    // No row and SQL NULL get their own marks, so neither can pass for an empty text. Other values
    // come back as text, a count of zero as "0".
    if (!q.executeStep()) return "<keiner>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
  static std::optional<std::string> pin() {
    // The outer level is the read, the inner one the entry. A failed read and a missing entry both
    // end as nullopt.
    auto stored = credential_store::read_credential(*vps_client::tls_pin_key("https://127.0.0.1"));
    return stored && *stored ? std::optional(**stored) : std::nullopt;
  }
  // The calls answered with their status and JSON value.
  static std::pair<int, Json> rufe(const std::string& befehl, const Json& args = Json::object()) {
    return programm->rufe(befehl, args);
  }
  // Name and signal symbol are sent untidied on purpose: B expects " Alpha " to be stored as
  // "Alpha" and "btcusdt" as "BTCUSDT". The testnet flag says false although both account rows say
  // 1.
  static Json anfrage(const std::string& slug, const std::string& konto) {
    return Json{{"name", " Alpha "}, {"slug", slug},        {"symbol", "BTC"},      {"signalSymbol", "btcusdt"},
                {"timeframe", "60"}, {"leverage", 3},       {"reservePct", 10},     {"maxUsdt", nullptr},
                {"slPct", nullptr},  {"accountId", konto},  {"dryRun", true},       {"testnet", false},
                {"eingaben", werte}};
  }
  // How many ssh logins the server has seen.
  static std::size_t anmeldungen() {
    // Only the difference between two calls matters. The search goes on one character after the
    // last hit, since starting at the hit itself would find it again without end.
    const auto log = test::fakeroot_read("/var/log/auth.log");
    std::size_t n = 0;
    for (auto at = log.find("Accepted publickey"); at != std::string::npos; at = log.find("Accepted publickey", at + 1))
      ++n;
    return n;
  }

  // Sent as the request's inputs and used again to build the expected strategie.json. C replaces
  // them with as many values of another size.
  static inline const std::vector<double> werte{14, 2.5, 100, 1, 10, 23, 50, 0.5, 14, 25, 20, 3};
  static inline test::FakerootServer* zugang = nullptr;
  static inline test::IpcProgramm* programm = nullptr;
};

TEST_F(FakerootBotEinrichtenIpc, A_PreparationStoresThePinOfNginxAndTheFlags) {
  const auto [status, schritte] = rufe("server_vorbereiten");
  ASSERT_EQ(status, 200) << schritte.dump() << programm->prozess().stderr_text();
  ASSERT_TRUE(schritte.is_array());
  EXPECT_EQ(schritte.back(), "FERTIG");
  // The step lines must reach the caller without the script's marker in front.
  for (const auto& s : schritte) EXPECT_FALSE(s.get<std::string>().starts_with("SCHRITT ")) << s;
  // nginx's workers may take up the reload a moment later.
  ASSERT_TRUE(pin());
  // The stored pin goes in as openssl spells it and the result comes back through als_pin, so the
  // comparison is between lower-case hex digits. A SHA-256 fingerprint has 64 of them, which also
  // rules out an empty result.
  const auto abdruck = als_pin(abdruck_auf_443_wird(als_openssl(*pin())));
  ASSERT_EQ(abdruck.size(), 64u);
  EXPECT_EQ(pin(), abdruck);
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'server_verbunden'"), "ja");
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'server_vorbereitet'"), "ja");
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'waechter_aktiv'"), "ja");

  // Once included, the script prints no fingerprint: the pin stays.
  const auto [zweiter_status, zweite] = rufe("server_vorbereiten");
  ASSERT_EQ(zweiter_status, 200) << zweite.dump();
  EXPECT_NE(std::find(zweite.begin(), zweite.end(), Json("Nginx schon eingebunden")), zweite.end()) << zweite.dump();
  EXPECT_EQ(zweite.back(), "FERTIG");
  EXPECT_EQ(pin(), abdruck);
}

TEST_F(FakerootBotEinrichtenIpc, B_SetsUpTheBotOnTheStoredPin) {
  ASSERT_TRUE(pin());
  // Kept to show below that the set-up used the pin and did not replace it.
  const auto vorher = pin();
  // The slug carries blanks and a capital; folder, address and reply must all say "alpha1".
  const auto [status, antwort] = rufe("bot_einrichten", Json{{"eingabe", anfrage(" Alpha1 ", "tn")}});
  ASSERT_EQ(status, 200) << antwort.dump() << programm->prozess().stderr_text();
  const auto id = antwort["bot_id"].get<std::int64_t>();
  EXPECT_EQ(antwort, (Json{{"bot_id", id}, {"name", "Alpha"}, {"base_url", "https://127.0.0.1/alpha1"}, {"port", 8100}}));

  const std::string zeile = "FROM bot_instances WHERE id = " + std::to_string(id);
  // In SQLite, joining with NULL gives NULL, so one missing column turns the whole result into
  // "<null>" and the test fails.
  EXPECT_EQ(wert("SELECT signal_symbol || '|' || signal_timeframe || '|' || account_id || '|' || base_url " + zeile),
            "BTCUSDT|60|tn|https://127.0.0.1/alpha1");
  // Compared as text, so the order of the keys counts too: ordered_json writes them as they are
  // listed here.
  EXPECT_EQ(wert("SELECT message FROM activity_log WHERE category = 'bot' ORDER BY id DESC LIMIT 1"),
            "t:" + Json({{"k", "bot_setup_ok"}, {"p", {{"name", "Alpha"}, {"url", "https://127.0.0.1/alpha1"}}}}).dump());

  // The one request of the app (no user agent, unlike the script's curl) was
  // the authenticated GET on the pin the preparation stored: no first-contact
  // probe without the password went before it.
  EXPECT_EQ(pin(), vorher);
  std::vector<std::string> app_anfragen;
  for (const auto& z : zeilen(test::fakeroot_read("/var/log/nginx/access.log")))
    if (z.find("/alpha1/status") != std::string::npos && z.ends_with("\"-\"")) app_anfragen.push_back(z);
  ASSERT_EQ(app_anfragen.size(), 1u);
  EXPECT_NE(app_anfragen[0].find("\"GET /alpha1/status HTTP/"), std::string::npos) << app_anfragen[0];
  // The quote in front ties the match to the status, which follows the quoted request. A body of
  // 200 bytes would not match.
  EXPECT_NE(app_anfragen[0].find("\" 200 "), std::string::npos) << app_anfragen[0];

  // The files as the builders wrote them.
  NeuerBot r;
  r.slug = "alpha1";
  r.symbol = "BTC";
  r.signal_symbol = "btcusdt";
  r.timeframe = "60";
  r.leverage = 3;
  r.reserve_pct = 10;
  r.dry_run = true;
  KontoPruefung konto;
  // True as in the account's row, not false as in the request: the account decides which network
  // the bot gets.
  konto.testnet = true;
  konto.private_key = kSchluessel;
  konto.master_address = "0x" + std::string(40, 'b');
  konto.account_address = "0x" + std::string(40, 'c');
  const auto settings = bot_vorgaben_bauen(r, 8100, "de", true);
  const auto config = bot_vorlage_bauen(settings, bot_zugaenge_bauen(konto, kSteuer, "", "", ""));
  ASSERT_TRUE(config) << config.error();
  const std::string ordner = "/opt/korvex-bots/alpha1";
  // The builders return their text without a final line break; the file has one.
  EXPECT_EQ(fakeroot_read(ordner + "/config.json"), *config + "\n");
  // Only the mode after the colon is compared, so the owner is left open here. For strategie.json
  // the owner must be 0 as well.
  EXPECT_EQ(rechte(ordner + "/config.json").substr(rechte(ordner + "/config.json").find(':')), ":600");
  EXPECT_EQ(fakeroot_read(ordner + "/strategie.json"), *strategie_json_bauen(werte, "60") + "\n");
  EXPECT_EQ(rechte(ordner + "/strategie.json"), "0:644");
}

TEST_F(FakerootBotEinrichtenIpc, C_NewValuesReplaceTheStrategyFile) {
  const auto id = wert("SELECT id FROM bot_instances WHERE base_url = 'https://127.0.0.1/alpha1'");
  // Stops here if B left no bot; std::stoll would throw on "<keiner>".
  ASSERT_NE(id, "<keiner>");
  // None of the first values is 7.25, so a file with these values can only come from this upload.
  const std::vector<double> neu(12, 7.25);
  const auto [status, antwort] =
      rufe("bot_strategie_uebertragen", Json{{"botId", std::stoll(id)}, {"eingaben", neu}, {"zeitrahmen", " 60 "}});
  ASSERT_EQ(status, 200) << antwort.dump();
  // Success has no content: the reply is JSON null, while a refusal is a 400 with its message as a
  // JSON string.
  EXPECT_EQ(antwort, nullptr);
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/alpha1/strategie.json"), *strategie_json_bauen(neu, "60") + "\n");
  EXPECT_EQ(rechte("/opt/korvex-bots/alpha1/strategie.json"), "0:644");

  // Another time frame is refused before any ssh session.
  const auto logins = anmeldungen();
  const auto [status2, antwort2] =
      rufe("bot_strategie_uebertragen", Json{{"botId", std::stoll(id)}, {"eingaben", neu}, {"zeitrahmen", "240"}});
  EXPECT_EQ(status2, 400);
  EXPECT_EQ(antwort2,
            "Der Bot ist für den Zeitrahmen 60 eingerichtet, die neuen Werte gelten für 240. Bitte für diesen "
            "Zeitrahmen einen neuen Bot einrichten.");
  EXPECT_EQ(anmeldungen(), logins);
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/alpha1/strategie.json"), *strategie_json_bauen(neu, "60") + "\n");

  // A folder without config.json is no bot: nothing is written into it.
  einrichten("mkdir -p /opt/korvex-bots/geist1");
  // The row is written by hand so that the command finds a bot in the registry and gets as far as
  // the server. The message names geist1, which is in the address and not in the name.
  sql("INSERT INTO bot_instances (name, base_url) VALUES ('Geist', 'https://127.0.0.1/geist1')");
  const auto geist = wert("SELECT id FROM bot_instances WHERE base_url = 'https://127.0.0.1/geist1'");
  const auto [status3, antwort3] =
      rufe("bot_strategie_uebertragen", Json{{"botId", std::stoll(geist)}, {"eingaben", neu}, {"zeitrahmen", "60"}});
  EXPECT_EQ(status3, 400);
  EXPECT_EQ(antwort3, "Auf dem Server gibt es den Bot geist1 nicht mehr.");
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/geist1/strategie.json"));
}

TEST_F(FakerootBotEinrichtenIpc, D_AnExistingFolderIsRefusedWithoutARow) {
  einrichten("mkdir -p /opt/korvex-bots/beta1");
  // Uses the second account, since alpha1 already runs on the first.
  const auto [status, antwort] = rufe("bot_einrichten", Json{{"eingabe", anfrage("beta1", "tz")}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(antwort,
            "Einen Bot „beta1“ gibt es auf dem Server schon. Die App überschreibt nichts — bitte eine andere Kennung "
            "wählen.");
  // COUNT returns a row even when nothing matches, hence "0" and not "<keiner>".
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances WHERE base_url LIKE '%beta1%'"), "0");
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/beta1/config.json"));
}

}  // namespace
}  // namespace korvex::bot_einrichtung
