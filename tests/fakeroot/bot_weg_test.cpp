// One bot's whole road in the throw-away server root, driven like the page
// drives it (the real korvex-core in browser mode, its calls through POST
// /ipc): prepare the server, set up the control panel, set up a bot on a
// Hyperliquid account, read the statuses, start it, let a sealed relay signal
// open a position at the fake exchange that the panel's view of the bot
// shows, see the removal refused while the position is open, stop, remove.
// The relay's test key is written into the installed bot (a test-only edit
// of the fake server; the shipped texts carry the maker's keys).
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <string>
#include <vector>

#include "bot_skripte_helfer.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/ipc_programm.hpp"

namespace korvex::bot_einrichtung {
namespace {

using namespace server_skripte::bot_helfer;
using Json = nlohmann::ordered_json;

constexpr std::string_view kSteuer = "steuer-passwort-12";
constexpr std::string_view kPanelPasswort = "Panel!Weg~2026x";
const std::string kSchluessel = "0x" + [] {
  std::string k;
  for (int i = 0; i < 32; ++i) k += "4f";
  return k;
}();
// The address of that key, as the stand-in signing library derives it.
constexpr std::string_view kAdresse = "0xe9223bf6b4bd2806158127ff010484ae15fa79b3";
constexpr std::string_view kSlug = "wegbot";

// The fake relay in the server root: its address and public key.
std::pair<std::string, std::string> relais_starten() {
  const std::string fakes = std::string(KORVEX_SOURCE_DIR) + "/tests/server/fakes";
  const auto result = fakeroot_run(
      {"bash", "-ec",
       "setsid /usr/bin/python3 " + fakes + "/zirpel_dienst.py /run/zirpel.url /run/zirpel.schluessel /run/zirpel.kerze "
       ">/run/zirpel.log 2>&1 </dev/null &\n"
       "fakeroot-warte 120 test -s /run/zirpel.url\n"},
      150000);
  if (result.exit_code != 0) throw std::runtime_error("Relais-Fake startet nicht: " + result.stderr_text);
  return {fakeroot_read("/run/zirpel.url"), fakeroot_read("/run/zirpel.schluessel")};
}

class FakerootBotWeg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::fakeroot_hyperliquid_starten();
    const auto [relais, schluessel] = relais_starten();
    relais_schluessel = schluessel;
    zugang = new test::FakerootServer();
    const auto& keyring = test::KeyringSession::shared();
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"vps_control_secret", std::string(kSteuer)},
             {"hl_private_key__hl", kSchluessel},
             {"hl_master_address__hl", "0x" + std::string(40, 'b')},
             {"hl_account_address__hl", std::string(kAdresse)},
         })
      ASSERT_TRUE(credential_store::write_credential(key, value)) << key;

    auto env = keyring.environment();
    env.emplace_back("KORVEX_URL_SIGNAL_A", relais);
    env.emplace_back("KORVEX_URL_SIGNAL_B", relais);
    programm = new test::IpcProgramm(programm_am_server(*zugang, env));
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('hl', 'Handel', 1, 1)");
  }
  static void TearDownTestSuite() {
    delete programm;
    delete zugang;
  }

  static std::string wert(const std::string& query) {
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    if (!q.executeStep()) return "<keiner>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
  static std::pair<int, Json> rufe(const std::string& befehl, const Json& args = Json::object()) {
    return programm->rufe(befehl, args);
  }
  // The bot's status as the panel page reads it: through nginx, with the control password.
  static Json panel_sicht() {
    const auto out = platform::run_process({.argv = {"curl", "-sk", "--max-time", "10", "-K", "-",
                                                     "https://127.0.0.1/" + std::string(kSlug) + "/status"},
                                            .stdin_text = "header = \"X-Control-Secret: " + std::string(kSteuer) + "\"\n",
                                            .deadline = std::chrono::seconds(20)});
    if (!out) return nullptr;
    return Json::parse(out->stdout_text, nullptr, false);
  }
  static std::string panel_abruf(const std::string& pfad) {
    const auto out = platform::run_process(
        {.argv = {"curl", "-sk", "--max-time", "10", "-K", "-", "https://127.0.0.1" + pfad},
         .stdin_text = "user = \"trader:" + std::string(kPanelPasswort) + "\"\n",
         .deadline = std::chrono::seconds(20)});
    return out ? out->stdout_text : "";
  }

  static inline std::string relais_schluessel;
  static inline test::FakerootServer* zugang = nullptr;
  static inline test::IpcProgramm* programm = nullptr;
};

TEST_F(FakerootBotWeg, FromPreparationToRemoval) {
  const auto [vorbereitet, schritte] = rufe("server_vorbereiten");
  ASSERT_EQ(vorbereitet, 200) << schritte.dump() << programm->prozess().stderr_text();

  const auto [panel, stand] =
      rufe("web_panel_einrichten", Json{{"benutzer", "trader"}, {"passwort", std::string(kPanelPasswort)}});
  ASSERT_EQ(panel, 200) << stand.dump();
  EXPECT_EQ(stand, (Json{{"eingerichtet", true}, {"benutzer", "trader"}, {"adresse", "https://127.0.0.1/panel/"}}));
  EXPECT_EQ(panel_abruf("/panel/"), quelle("panel/index.html"));
  // The password is kept nowhere on this side.
  const std::string pw(kPanelPasswort);
  EXPECT_EQ(wert("SELECT COUNT(*) FROM activity_log WHERE instr(message, '" + pw + "') > 0"), "0");
  EXPECT_EQ(wert("SELECT COUNT(*) FROM app_settings WHERE instr(value, '" + pw + "') > 0"), "0");
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'web_panel_benutzer'"), "trader");
  EXPECT_EQ(programm->prozess().stderr_text().find(pw), std::string::npos);
  EXPECT_EQ(test::KeyringSession::shared().secret_tool({"search", "--all", "service", "korvex-core-b"}).stdout_text.find(pw),
            std::string::npos);

  const Json anfrage{{"name", "Weg"},          {"slug", std::string(kSlug)}, {"symbol", "BTC"},
                     {"signalSymbol", "BTCUSDT"}, {"timeframe", "5"},       {"leverage", 3},
                     {"reservePct", 10},        {"maxUsdt", nullptr},       {"slPct", nullptr},
                     {"accountId", "hl"},       {"dryRun", false},          {"testnet", true},
                     {"eingaben", {14, 2.5, 100, 1, 10, 23, 50, 0.5, 14, 25, 20, 3}}};
  const auto [eingerichtet, bot] = rufe("bot_einrichten", Json{{"eingabe", anfrage}});
  ASSERT_EQ(eingerichtet, 200) << bot.dump() << programm->prozess().stderr_text();
  const auto id = bot["bot_id"].get<std::int64_t>();
  EXPECT_NE(panel_abruf("/panel/config.js").find("\"slug\": \"wegbot\""), std::string::npos);

  // The relay's test key in place of the maker's, then the bot anew.
  const std::string ordner = "/opt/korvex-bots/" + std::string(kSlug);
  einrichten("sed -i 's|@KORVEX_ZIRPEL_SCHLUESSEL_A@|" + relais_schluessel + "|' " + ordner + "/zirpel_abfrage.py\n" +
             "systemctl restart korvex-bot-" + std::string(kSlug) + ".service");
  ASSERT_TRUE(lauscht_bald(8100));

  const auto [gelesen, liste] = rufe("get_all_bot_statuses");
  ASSERT_EQ(gelesen, 200) << liste.dump();
  ASSERT_EQ(liste.size(), 1u) << liste.dump();
  EXPECT_EQ(liste[0]["id"], std::to_string(id));
  EXPECT_EQ(liste[0]["reachable"], true) << liste.dump();
  EXPECT_EQ(liste[0]["running"], false) << liste.dump();

  const auto [gestartet, start] = rufe("send_bot_control", Json{{"botId", id}, {"action", "start"}});
  ASSERT_EQ(gestartet, 200) << start.dump();

  // The candle that closed last, sealed by the relay; the bot asks every 20 s.
  const auto jetzt = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const auto schluss = jetzt / 300000 * 300000;
  einrichten("echo '{\"kerzenschluss_ms\": " + std::to_string(schluss) + ", \"richtung\": \"LONG\"}' >/run/zirpel.kerze");
  Json sicht;
  for (int versuch = 0; versuch < 120; ++versuch) {
    sicht = panel_sicht();
    if (sicht.is_object() && sicht.value("position", "") == "LONG") break;
    fakeroot_run({"sleep", "0.5"});
  }
  ASSERT_TRUE(sicht.is_object()) << fakeroot_read("/run/fakeroot/journal/korvex-bot-wegbot.service.log");
  EXPECT_EQ(sicht.value("position", ""), "LONG") << sicht.dump();

  const auto [verweigert, text] = rufe("bot_entfernen", Json{{"id", id}});
  EXPECT_EQ(verweigert, 400);
  EXPECT_NE(text.get<std::string>().find("hat noch eine offene Position"), std::string::npos) << text;
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "1");
  EXPECT_TRUE(laeuft_unit("korvex-bot-wegbot.service"));

  const auto [gestoppt, stop] = rufe("send_bot_control", Json{{"botId", id}, {"action", "stop"}});
  ASSERT_EQ(gestoppt, 200) << stop.dump();
  for (int versuch = 0; versuch < 60; ++versuch) {
    sicht = panel_sicht();
    if (sicht.is_object() && sicht.value("position", "") != "LONG") break;
    fakeroot_run({"sleep", "0.5"});
  }

  const auto [entfernt, ja] = rufe("bot_entfernen", Json{{"id", id}});
  ASSERT_EQ(entfernt, 200) << ja.dump();
  EXPECT_EQ(ja, true);
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "0");
  EXPECT_FALSE(vorhanden(ordner));
  EXPECT_EQ(panel_abruf("/panel/config.js").find("wegbot"), std::string::npos);
  EXPECT_FALSE(laeuft_unit("korvex-bot-wegbot.service"));
  EXPECT_EQ(lauscher().find(":8100 "), std::string::npos);
}

}  // namespace
}  // namespace korvex::bot_einrichtung
