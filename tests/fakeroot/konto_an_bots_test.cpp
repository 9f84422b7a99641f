// The credential push in the throw-away server root, through the
// application's runner and the server's sshd: the account's values reach
// every bot of the account that has a config.json (order, other values,
// mode and owner kept), only those bots restart, refusals come before any
// SSH session, a second push meanwhile is refused, nothing is left behind
// and the private key shows up nowhere in the application's own records.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/fehler_text.hpp"

#include "app/logging.hpp"
#include "bot_wartung_helfer.hpp"
#include "modules/bot_einrichtung/konto_an_bots.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/log_capture.hpp"

namespace korvex::server_skripte {
namespace {

using namespace wartung_helfer;
using bot_einrichtung::konto_an_bots;
namespace fs = std::filesystem;

// Long runs of one character are easy to search for. The checks look for the 64 c's without "0x",
// which finds the key with or without its prefix.
const std::string kNeuerSchluessel = "0x" + std::string(64, 'c');
const std::string kMaster = "0x" + std::string(40, 'd');
const std::string kKontoAdresse = "0x" + std::string(40, 'e');

void speichern(const std::string& key, const std::string& konto, const std::string& wert) {
  ASSERT_TRUE(credential_store::write_credential(credential_store::account_key(key, konto), wert));
}

// Lists the keys in file order, since ordered_json does not sort them. Comparing two such lists
// therefore also notices a key that moved.
std::vector<std::string> schluessel_von(const nlohmann::ordered_json& json) {
  std::vector<std::string> out;
  for (const auto& [key, _] : json.items()) out.push_back(key);
  return out;
}

// One server serves all the tests, and "eins" is its one really installed bot. A test that changes
// a shared account or folder has to put it back, because the others push to the same bots.
class FakerootKontoAnBots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    const auto out = server->run(installationsskript("eins", 8161), kLimitInstallUpdate);
    ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
    // "zwei" has a folder but no config.json; "drei" a configuration of
    // another exchange, laid down by hand.
    einrichten("mkdir -p /opt/korvex-bots/zwei /opt/korvex-bots/drei\n"
               "printf '%s' '{\"boerse\": \"bybit\", \"api_key\": \"alt\", \"api_secret\": \"alt\", "
               "\"api_passphrase\": \"alt\", \"slug\": \"drei\"}' >/opt/korvex-bots/drei/config.json\n"
               "chmod 644 /opt/korvex-bots/drei/config.json\n"
               "chown -R korvex:korvex /opt/korvex-bots/zwei /opt/korvex-bots/drei\n");
    sql(*server, "INSERT INTO hl_accounts (id, name) VALUES ('haupt', 'Haupt'), ('by', 'Bybit'), ('leer', 'Leer'), "
                 "('weg', 'Weg')");
    speichern("hl_private_key", "haupt", kNeuerSchluessel);
    speichern("hl_master_address", "haupt", kMaster);
    // Stored with a prefix on purpose: the bot's configuration must receive the bare address.
    speichern("hl_account_address", "haupt", "HL:HL:" + kKontoAdresse);
    speichern("bx_boerse", "by", "Bybit");
    speichern("bx_api_key", "by", "by-schluessel");
    speichern("bx_api_secret", "by", "by-geheim");
    // This account has a key but no secret. It also gets a bot on this server below, so that its
    // refusal can be about the missing secret alone.
    speichern("bx_boerse", "leer", "bybit");
    speichern("bx_api_key", "leer", "nur-schluessel");
    bot_eintragen(*server, "Eins", "https://127.0.0.1/eins", "haupt");
    bot_eintragen(*server, "Zwei", "https://127.0.0.1/zwei", "haupt");
    // Same slug and account as "Eins" but another host. If the push looked at the path alone, this
    // bot would turn up in the answer too.
    bot_eintragen(*server, "Woanders", "https://10.1.2.3/eins", "haupt");
    bot_eintragen(*server, "Drei", "https://127.0.0.1/drei", "by");
    bot_eintragen(*server, "Leer", "https://127.0.0.1/drei/", "leer");
    // The sole bot of this account lives elsewhere, which has to count the same as having no bot
    // here.
    bot_eintragen(*server, "Weg", "https://10.1.2.3/weg", "weg");
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  App& app() { return server->data.app; }
  // The application's own runner.
  SshLaeufer ssh{server->data.app};

  // Parsed afresh from disk at each call; a missing or broken file throws and fails the test.
  static nlohmann::ordered_json konfig(const std::string& slug) {
    return nlohmann::ordered_json::parse(fakeroot_read("/opt/korvex-bots/" + slug + "/config.json"));
  }
  // What a push leaves in the base folder and the system's temporary folder.
  static std::string reste() {
    // "ls -A" also lists dot files, so a leftover .zugang.lock shows up. The last pattern needs
    // one more character after "config.json", which matches config.json.neu but not the
    // configuration itself.
    return fakeroot_run({"bash", "-c",
                         "ls -A /opt/korvex-bots | grep -i zugang; ls -A /tmp | grep -i korvex-zugang; "
                         "ls -A /opt/korvex-bots/eins /opt/korvex-bots/drei | grep -i 'config.json.'"})
        .stdout_text;
  }
};
test::FakerootServer* FakerootKontoAnBots::server = nullptr;

TEST_F(FakerootKontoAnBots, TheAccountsValuesReachItsBotsWithAConfig) {
  const auto vorher = konfig("eins");
  Protokoll protokoll;
  Eintraege eintraege(*server);
  auto logs = std::make_shared<test::CaptureSink>();
  logs->set_pattern("%l %n: %v");
  // The loggers a push may write to, made now so that they all get the sink.
  for (auto target : {log::kLib, log::kDb, bot_einrichtung::kLogTarget, ssh_eingebaut::kLogTarget,
                      server_zugang::kLogTarget, credential_store::kLogTarget})
    log::get(target);
  // apply_all reaches just the loggers that are registered by now. The sink comes off again
  // straight after the push, before the first ASSERT can leave the test, so later tests do not
  // write into it.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks().push_back(logs); });
  const auto antwort = konto_an_bots(app(), zustand(*server), "haupt", ssh);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
    auto& sinks = l->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), logs), sinks.end());
  });
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(*antwort, std::vector<std::string>{"Eins"});

  // Only the bot that took the values restarts.
  const std::string log = protokoll.neu();
  EXPECT_NE(log.find("systemctl restart korvex-bot-eins.service"), std::string::npos) << log;
  // "zwei" belongs to the account but has no config.json, so nothing was written there and there
  // is no reason to interrupt it.
  EXPECT_EQ(log.find("korvex-bot-zwei"), std::string::npos) << log;

  const auto nachher = konfig("eins");
  EXPECT_EQ(schluessel_von(nachher), schluessel_von(vorher));
  for (const auto& [key, wert] : vorher.items()) {
    // These four belong to the account and are checked one by one below. The rest, such as the
    // slug and the control password, must come through unchanged.
    if (key == "private_key" || key == "master_address" || key == "account_address" || key == "api_gueltig_bis")
      continue;
    EXPECT_EQ(nachher[key], wert) << key;
  }
  EXPECT_EQ(nachher["private_key"], kNeuerSchluessel);
  EXPECT_EQ(nachher["master_address"], kMaster);
  EXPECT_EQ(nachher["account_address"], kKontoAdresse);
  // The account has no end date here, which is written as null while the key stays in its place.
  EXPECT_TRUE(nachher["api_gueltig_bis"].is_null());
  // Compares the bytes, not just the values: two spaces of indent, non-ASCII characters escaped
  // and no line break at the end.
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/eins/config.json"), nachher.dump(2, ' ', true));
  EXPECT_EQ(rechte("/opt/korvex-bots/eins/config.json"), std::to_string(uid_von("korvex")) + ":600");
  EXPECT_EQ(besitzer("/opt/korvex-bots/eins/config.json"), besitzer("/opt/korvex-bots/eins"));
  // A push updates configurations but must not create one, as a file with account values alone
  // would be no usable configuration.
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/zwei/config.json"));
  EXPECT_EQ(reste(), "");

  EXPECT_EQ(eintraege.neu(), (std::vector<nlohmann::json>{{{"k", "key_sent_to_bots"},
                                                            {"p", {{"bots", {"Eins"}}}},
                                                            {"category", "bot"}}}));
  // The key is in no log line, no activity entry and no file of the data folder.
  EXPECT_EQ(logs->text().find(std::string(64, 'c')), std::string::npos) << logs->text();
  const auto alle = db::get_recent_activity(zustand(*server), 500);
  ASSERT_TRUE(alle);
  for (const auto& e : *alle) EXPECT_EQ(e.message.find(std::string(64, 'c')), std::string::npos) << e.message;
  {
    // The checkpoint moves what is still in the write-ahead log into the database file before the
    // files are searched. The block ends the lock before that search begins.
    auto db = zustand(*server).db.lock();
    ASSERT_TRUE(db);
    (*db)->raw().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Walks the whole data folder, so the database, its side files and any log or temporary file are
  // covered without naming them.
  for (const auto& datei : fs::recursive_directory_iterator(server->data.dir.path())) {
    if (!datei.is_regular_file()) continue;
    EXPECT_EQ(fakeroot_read(datei.path()).find(std::string(64, 'c')), std::string::npos) << datei.path();
  }
}

// The skipped bot sits between two updated ones, which shows that a missing configuration neither
// ends the loop nor slips into the restart.
TEST_F(FakerootKontoAnBots, TheUpdatedBotsRestartInOneCall) {
  // Three bots of one account; the middle one has no config.json.
  einrichten("mkdir -p /opt/korvex-bots/vier /opt/korvex-bots/fuenf /opt/korvex-bots/sechs\n"
             "for s in vier sechs; do printf '{\"slug\": \"%s\"}' $s >/opt/korvex-bots/$s/config.json; done\n"
             "chown -R korvex:korvex /opt/korvex-bots/vier /opt/korvex-bots/fuenf /opt/korvex-bots/sechs\n");
  sql(*server, "INSERT INTO hl_accounts (id, name) VALUES ('paar', 'Paar')");
  speichern("hl_private_key", "paar", kNeuerSchluessel);
  bot_eintragen(*server, "Vier", "https://127.0.0.1/vier", "paar");
  bot_eintragen(*server, "Fünf", "https://127.0.0.1/fuenf", "paar");
  bot_eintragen(*server, "Sechs", "https://127.0.0.1/sechs", "paar");
  Protokoll protokoll;
  const auto antwort = konto_an_bots(app(), zustand(*server), "paar", ssh);
  // Cleared before the first ASSERT, so a failed push does not leave these folders to the other
  // tests.
  einrichten("rm -rf /opt/korvex-bots/vier /opt/korvex-bots/fuenf /opt/korvex-bots/sechs");
  ASSERT_TRUE(antwort) << antwort.error();
  // The answer carries the registered names, while the restart below uses the slugs from the
  // addresses.
  EXPECT_EQ(*antwort, (std::vector<std::string>{"Vier", "Sechs"}));
  std::vector<std::string> neustarts;
  std::istringstream log(protokoll.neu());
  for (std::string zeile; std::getline(log, zeile);)
    if (zeile.starts_with("systemctl restart")) neustarts.push_back(zeile);
  // Comparing the whole list proves a single call: two separate restarts would give two lines.
  EXPECT_EQ(neustarts, std::vector<std::string>{"systemctl restart korvex-bot-vier.service korvex-bot-sechs.service"});
}

TEST_F(FakerootKontoAnBots, AnEndDateTravelsTrimmed) {
  // The trailing space is the point: the bot has to receive "2027-03-31" without it.
  sql(*server, "UPDATE hl_accounts SET api_valid_until = '2027-03-31 ' WHERE id = 'haupt'");
  const auto antwort = konto_an_bots(app(), zustand(*server), "haupt", ssh);
  // Reset before the checks, because the first test expects null for this same account.
  sql(*server, "UPDATE hl_accounts SET api_valid_until = NULL WHERE id = 'haupt'");
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(konfig("eins")["api_gueltig_bis"], "2027-03-31");
}

TEST_F(FakerootKontoAnBots, AnotherExchangeCarriesAnEmptyPassphrase) {
  const auto antwort = konto_an_bots(app(), zustand(*server), "by", ssh);
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(*antwort, std::vector<std::string>{"Drei"});
  const auto drei = konfig("drei");
  // No passphrase is stored for this account, so the old "alt" has to be replaced by an empty text
  // and not left standing. The order of the keys and the foreign "slug" stay as they were laid
  // down.
  EXPECT_EQ(drei.dump(), R"({"boerse":"bybit","api_key":"by-schluessel","api_secret":"by-geheim","api_passphrase":"","slug":"drei"})");
  // The set-up left this file at 644. After the push it is 600, so a file that was too open does
  // not stay that way once it holds new keys.
  EXPECT_EQ(rechte("/opt/korvex-bots/drei/config.json"), std::to_string(uid_von("korvex")) + ":600");
}

TEST_F(FakerootKontoAnBots, RefusalsComeBeforeAnySshSession) {
  struct Fall {
    std::string konto;
    std::string erwartet;
  };
  // A key made of spaces has to count as missing.
  speichern("hl_private_key", "ohne", "  ");
  // "weg" has no credentials stored and still gets the message about the missing bot, so that
  // check comes first. For "ohne" to reach the message about its key, the address with the
  // explicit :443 must therefore be recognised as this server.
  bot_eintragen(*server, "Ohne", "https://127.0.0.1:443/eins", "ohne");
  const Fall faelle[] = {
      {"ohne", "Für dieses Konto fehlt der Private Key des API-Wallets."},
      {"leer", "Für dieses Konto fehlen API-Schlüssel oder Secret."},
      {"weg", "Mit diesem Konto handelt noch kein Bot auf deinem Server."},
      {"gibtsnicht", "Mit diesem Konto handelt noch kein Bot auf deinem Server."},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.konto);
    Eintraege eintraege(*server);
    // Two independent measures: the runner's count shows that no script was handed over, and the
    // sshd's log would also show a login made past that runner.
    const auto sitzungen = ssh_sitzungen();
    ZaehlenderLaeufer lauf(*server);
    EXPECT_EQ(test::fehler_text(konto_an_bots(app(), zustand(*server), fall.konto, lauf)), fall.erwartet);
    EXPECT_EQ(lauf.laeufe, 0);
    EXPECT_EQ(ssh_sitzungen(), sitzungen);
    EXPECT_TRUE(eintraege.neu().empty());
  }
}

// Cuts off the script's last line, so it does its work and ends with code 0 but without the
// marker. The exit code alone must not count as success.
TEST_F(FakerootKontoAnBots, AnEndWithoutFertigIsAFailure) {
  Eintraege eintraege(*server);
  ZaehlenderLaeufer lauf(*server, [](std::string s) {
    const std::string ende = "echo \"FERTIG\"\n";
    // Guards the cut: if the script ended differently, substr would remove something else and the
    // test would check the wrong thing.
    EXPECT_TRUE(s.ends_with(ende));
    return s.substr(0, s.size() - ende.size());
  });
  EXPECT_EQ(test::fehler_text(konto_an_bots(app(), zustand(*server), "haupt", lauf)), "Übertragen gescheitert (Code 0).");
  EXPECT_EQ(lauf.laeufe, 1);
  // No entry may claim that the key was sent, even though the script got as far as its last line.
  EXPECT_TRUE(eintraege.neu().empty());
  EXPECT_EQ(reste(), "");
}

// The links are laid by korvex, who owns the bot folders, and point to a file of root's. Writing
// or changing the mode through one of them would alter a file outside those folders.
TEST_F(FakerootKontoAnBots, PlantedLinksAreNotFollowed) {
  einrichten("echo unberuehrt >/etc/korvex-ziel\nchmod 644 /etc/korvex-ziel\n"
             "cd /opt/korvex-bots/eins && runuser -u korvex -- ln -s /etc/korvex-ziel config.json.neu\n"
             "cd /opt/korvex-bots/zwei && runuser -u korvex -- ln -s /etc/korvex-ziel config.json\n");
  const auto antwort = konto_an_bots(app(), zustand(*server), "haupt", ssh);
  ASSERT_TRUE(antwort) << antwort.error();
  // A linked config.json counts as missing.
  EXPECT_EQ(*antwort, std::vector<std::string>{"Eins"});
  EXPECT_EQ(fakeroot_read("/etc/korvex-ziel"), "unberuehrt\n");
  EXPECT_EQ(rechte("/etc/korvex-ziel"), "0:644");
  // The link itself is still there, so the push neither wrote to this name nor replaced or removed
  // it.
  EXPECT_EQ(fakeroot_run({"readlink", "/opt/korvex-bots/eins/config.json.neu"}).stdout_text, "/etc/korvex-ziel\n");
  // config.json.neu would otherwise show up in reste(), and the linked config.json would stay in
  // "zwei", where other tests expect none.
  einrichten("rm /opt/korvex-bots/eins/config.json.neu /opt/korvex-bots/zwei/config.json");
}

TEST_F(FakerootKontoAnBots, ASecondPushMeanwhileIsRefused) {
  // With -o flock does not pass the lock on to sleep, so killing the noted flock process frees it
  // at once. The second command waits until a non-blocking try fails, which means the lock is
  // really held before the push starts.
  einrichten("setsid flock -o /opt/korvex-bots/.zugang.lock sleep 60 >/dev/null 2>&1 </dev/null & echo $! >/run/sperre.pid\n"
             "fakeroot-warte 120 bash -c '! flock -n /opt/korvex-bots/.zugang.lock true'\n");
  const std::string vorher = fakeroot_read("/opt/korvex-bots/eins/config.json");
  Protokoll protokoll;
  Eintraege eintraege(*server);
  EXPECT_EQ(test::fehler_text(konto_an_bots(app(), zustand(*server), "haupt", ssh)),
            "Auf dem Server läuft gerade eine andere Übertragung. Bitte gleich noch einmal.");
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/eins/config.json"), vorher);
  // Configuration and bot both stay as they were: the refusal has to come before the first write
  // and the first restart.
  EXPECT_EQ(protokoll.neu().find("systemctl restart"), std::string::npos);
  EXPECT_TRUE(eintraege.neu().empty());
  // The refused push leaves the holder's lock alone.
  EXPECT_TRUE(vorhanden("/opt/korvex-bots/.zugang.lock"));
  // Waits until the lock can be taken again before the file goes, since kill returns before the
  // process has ended.
  einrichten("kill $(cat /run/sperre.pid)\nfakeroot-warte 120 flock -n /opt/korvex-bots/.zugang.lock true\n"
             "rm -f /opt/korvex-bots/.zugang.lock");
  // The same push now succeeds, so the refusal left nothing that blocks the next one, and reste()
  // shows that this push cleared its own lock file.
  EXPECT_TRUE(konto_an_bots(app(), zustand(*server), "haupt", ssh));
  EXPECT_EQ(reste(), "");
}

}  // namespace
}  // namespace korvex::server_skripte
