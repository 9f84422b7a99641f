// Two computers reconcile through the server: two korvex-core programs, each
// with its own data folder and its own keyring, both reaching the throw-away
// server root's sshd with the application's SSH key; every run is the page's
// `abgleich_jetzt`. Computer A's state goes over the server to B, and B's
// changes come back to A.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "app/app.hpp"
#include "db/database.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/index.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "platform/base64.hpp"
#include "support/fakeroot_server.hpp"
#include "support/ipc_programm.hpp"
#include "support/keyring_session.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex::abgleich {
namespace {

using Json = nlohmann::ordered_json;
using test::fakeroot_read;
using test::fakeroot_variable;

const std::filesystem::path kDatei = "/opt/korvex-bots/abgleich/stand.bin";
constexpr const char* kHttpBot = "http://203.0.113.9/bot";

// One computer: a data folder prepared like the set-up program's (its SSH
// key and the server's host key), a keyring of its own with the server login
// and the shared sync key, and the program once started.
struct Rechner {
  Rechner(const std::string& name, const std::string& sync_key) : keyring(test::KeyringSession::another()) {
    daten = dir / name;
    std::filesystem::create_directories(daten);
    Runtime runtime{2};
    Options options;
    options.data_dir = daten;
    App app(std::move(options), runtime);
    const std::string key_path = fakeroot_variable("FAKEROOT_SSH_KEY");
    if (auto stored = server_zugang::store_app_key_pair(app, fakeroot_read(key_path), fakeroot_read(key_path + ".pub"));
        !stored)
      throw std::runtime_error(stored.error());
    const std::string line = fakeroot_read(fakeroot_variable("FAKEROOT_KNOWN_HOSTS"));
    const auto blank = line.find(' ');
    if (auto added = server_zugang::add_known_host(app, line.substr(0, blank), line.substr(blank + 1)); !added)
      throw std::runtime_error(added.error());
    runtime.stop();
    geheimnis("server_host", "127.0.0.1");
    geheimnis("server_user", "root");
    geheimnis("abgleich_geheimnis", sync_key);
    // The schema as the program makes it, so rows can go in before it starts.
    auto connection = db::open_database_file(datenbank());
    if (!connection) throw std::runtime_error(connection.error());
  }

  void geheimnis(const std::string& key, const std::string& value) const {
    const auto stored =
        keyring->secret_tool({"store", "--label=" + key, "service", "korvex-core-b", "key", key}, value);
    if (stored.exit_code != 0) throw std::runtime_error("secret-tool store: " + stored.stderr_text);
  }
  std::optional<std::string> geheimnis_lesen(const std::string& key) const {
    const auto found = keyring->secret_tool({"lookup", "service", "korvex-core-b", "key", key});
    if (found.exit_code != 0) return std::nullopt;
    return found.stdout_text;
  }
  std::filesystem::path datenbank() const { return daten / "korvex-core.db"; }
  void sql(const std::string& text) const {
    SQLite::Database db(datenbank().string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    db.exec(text);
  }
  // The rows of a query, fields joined by "|", rows by ";".
  std::string zeilen(const std::string& text) const {
    SQLite::Database db(datenbank().string(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement s(db, text);
    std::string out;
    while (s.executeStep()) {
      if (!out.empty()) out += ";";
      for (int i = 0; i < s.getColumnCount(); ++i) out += (i ? "|" : "") + s.getColumn(i).getString();
    }
    return out;
  }
  std::string einstellung(const std::string& key) const {
    return zeilen("SELECT value FROM app_settings WHERE key = '" + key + "'");
  }

  // The program's loop stays unstarted: the seam acts only with the test hooks on.
  static std::vector<std::pair<std::string, std::string>> ohne_schleife() {
    return {{"KORVEX_TESTHOOKS", "1"}, {"KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE", "1"}};
  }
  void ohne_schleife_gestartet() const {
    EXPECT_NE(programm->prozess().stderr_text().find("KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE gesetzt"), std::string::npos)
        << "the loop runs and may take the test's changes";
  }
  void starten(std::vector<std::pair<std::string, std::string>> env = {}) {
    auto keyring_env = keyring->environment();
    env.insert(env.end(), keyring_env.begin(), keyring_env.end());
    programm = std::make_unique<test::IpcProgramm>(test::KorvexLaunch{.data_dir = daten, .env = std::move(env)});
  }
  Json abgleichen() const {
    auto [status, antwort] = programm->rufe("abgleich_jetzt");
    EXPECT_EQ(status, 200) << antwort.dump() << "\n" << programm->prozess().stderr_text();
    return antwort;
  }

  test::TempDir dir;
  std::filesystem::path daten;
  std::unique_ptr<test::KeyringSession> keyring;
  std::unique_ptr<test::IpcProgramm> programm;
};

class FakerootAbgleichZweiRechner : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KORVEX_SSH_PORT");
    std::filesystem::remove_all(kDatei.parent_path());
  }
  static std::string neuer_schluessel() {
    const auto schluessel = zufaelliger_schluessel().value();
    const auto bytes = schluessel.bytes();
    return platform::base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  static Schluessel schluessel_aus(const std::string& sync_key) {
    const auto bytes = platform::base64::decode(sync_key).value();
    return Schluessel(std::span<const std::uint8_t, Schluessel::kLaenge>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), Schluessel::kLaenge));
  }
  static Karte server_karte(const std::string& sync_key) {
    return karte_lesen(entsiegeln(schluessel_aus(sync_key), fakeroot_read(kDatei)).value()).value();
  }
};

TEST_F(FakerootAbgleichZweiRechner, AGoesOverTheServerToBAndBsChangesComeBack) {
  const std::string sync_key = neuer_schluessel();
  Rechner a("a", sync_key);
  Rechner b("b", sync_key);

  // A: a setting, a per-account secret with blanks, an account, a bot with
  // its LONG flag, an analysis, and a remote bot over plain http that only
  // A accepted (entered before such addresses were refused).
  a.sql("UPDATE app_settings SET value = 'en' WHERE key = 'language'");
  a.sql("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('claude_model', 'claude-a')");
  a.sql("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('zweit', 'Zweit', 2, 0)");
  a.sql("INSERT INTO bot_instances (name, base_url, symbol, sort_order, active, account_id) "
        "VALUES ('B', 'https://s.example/b', 'ETH', 0, 1, 'zweit')");
  a.sql("INSERT INTO bot_instances (name, base_url, symbol, sort_order, active) "
        "VALUES ('Fern', '" + std::string(kHttpBot) + "', 'BTC', 1, 1)");
  a.sql("INSERT OR REPLACE INTO app_settings (key, value) "
        "SELECT 'alarm_' || id || '_LONG', '1' FROM bot_instances WHERE base_url = 'https://s.example/b'");
  a.sql("INSERT INTO scan_archiv (name, symbol, paket, gespeichert_am) "
        "VALUES ('Lauf', 'BTC', 'AP8Q', '2026-02-03 04:05:06')");
  a.geheimnis("hl_private_key__zweit", " 0x a b ");
  // B has a bot of its own first, so A's bot gets another id there.
  b.sql("INSERT INTO bot_instances (name, base_url, symbol, sort_order, active) "
        "VALUES ('Eigen', 'https://s.example/eigen', 'SOL', 0, 1)");
  ASSERT_EQ(b.einstellung("language"), "de");

  // The loop's own passes (the first 8 s after start) would send B's change
  // before the test's runs on a slow machine.
  a.starten(Rechner::ohne_schleife());
  const auto erster = a.abgleichen();
  a.ohne_schleife_gestartet();
  EXPECT_EQ(erster["gekoppelt"], true);
  EXPECT_GT(erster["gesendet"].get<int>(), 0);

  b.starten(Rechner::ohne_schleife());
  const auto zweiter = b.abgleichen();
  b.ohne_schleife_gestartet();
  EXPECT_GT(zweiter["uebernommen"].get<int>(), 0) << zweiter.dump();
  EXPECT_EQ(b.einstellung("claude_model"), "claude-a");
  EXPECT_EQ(b.geheimnis_lesen("hl_private_key__zweit"), " 0x a b ");
  EXPECT_EQ(b.zeilen("SELECT id, name FROM hl_accounts WHERE id = 'zweit'"), "zweit|Zweit");
  EXPECT_EQ(b.zeilen("SELECT id, account_id FROM bot_instances WHERE base_url = 'https://s.example/b'"), "2|zweit");
  EXPECT_EQ(b.einstellung("alarm_2_LONG"), "1");
  EXPECT_EQ(b.zeilen("SELECT paket, gespeichert_am FROM scan_archiv WHERE name = 'Lauf'"), "AP8Q|2026-02-03 04:05:06");
  // A computer that never reconciled takes the server's language over its default.
  EXPECT_EQ(b.einstellung("language"), "en");
  EXPECT_EQ(b.zeilen("SELECT COUNT(*) FROM bot_instances WHERE base_url = '" + std::string(kHttpBot) + "'"), "0");

  // A second run on B sends nothing back as a deletion of what it refused.
  (void)b.abgleichen();
  auto karte = server_karte(sync_key);
  EXPECT_EQ(karte.at("einstellung:language").v, Json("en"));
  ASSERT_TRUE(karte.contains(std::string("bot:") + kHttpBot));
  EXPECT_TRUE(karte.at(std::string("bot:") + kHttpBot).v.has_value());

  // B changes a setting and deletes the account secret; A takes both over.
  auto [gesetzt, antwort] = b.programm->rufe("set_setting", {{"key", "claude_model"}, {"value", "claude-b"}});
  ASSERT_EQ(gesetzt, 200) << antwort.dump();
  ASSERT_EQ(b.keyring->secret_tool({"clear", "service", "korvex-core-b", "key", "hl_private_key__zweit"}).exit_code, 0);
  EXPECT_GT(b.abgleichen()["gesendet"].get<int>(), 0);
  karte = server_karte(sync_key);
  EXPECT_FALSE(karte.at("geheimnis:hl_private_key__zweit").v.has_value());

  (void)a.abgleichen();
  EXPECT_EQ(a.einstellung("claude_model"), "claude-b");
  EXPECT_EQ(a.geheimnis_lesen("hl_private_key__zweit"), std::nullopt);
  EXPECT_EQ(a.einstellung("language"), "en");
  // The remote bot B refused is still on A.
  EXPECT_EQ(a.zeilen("SELECT name FROM bot_instances WHERE base_url = '" + std::string(kHttpBot) + "'"), "Fern");
  EXPECT_EQ(server_karte(sync_key).at("einstellung:language").v, Json("en"));
}

// An `ssh` first on the program's PATH that, before a write script goes to
// the server, puts the next prepared state file in place: another computer
// writing between this run's read and its write.
constexpr const char* kSshDazwischen = R"SH(#!/bin/bash
skript=$(mktemp)
cat >"$skript"
if [ "$(head -c 6 "$skript")" = "set -e" ]; then
  naechster=$(ls "$KORVEX_TEST_DAZWISCHEN" | sort | head -n 1)
  if [ -n "$naechster" ]; then
    cp "$KORVEX_TEST_DAZWISCHEN/$naechster" /opt/korvex-bots/abgleich/stand.bin
    rm "$KORVEX_TEST_DAZWISCHEN/$naechster"
  fi
fi
exec 3<"$skript"
rm -f "$skript"
exec /usr/bin/ssh "$@" <&3 3<&-
)SH";

TEST_F(FakerootAbgleichZweiRechner, AWriteInBetweenStartsOverAndNothingTakenOverIsSentBack) {
  const std::string sync_key = neuer_schluessel();
  Rechner a("a", sync_key);
  test::TempDir werkzeug;
  std::filesystem::create_directories(werkzeug / "bin");
  std::filesystem::create_directories(werkzeug / "dazwischen");
  test::write_file_text(werkzeug / "bin" / "ssh", kSshDazwischen);
  std::filesystem::permissions(werkzeug / "bin" / "ssh", std::filesystem::perms::owner_all);
  // The loop's own passes would take the swaps meant for the runs below.
  auto env = Rechner::ohne_schleife();
  env.emplace_back("PATH", (werkzeug / "bin").string() + ":" + std::getenv("PATH"));
  env.emplace_back("KORVEX_TEST_DAZWISCHEN", (werkzeug / "dazwischen").string());
  a.starten(std::move(env));
  ASSERT_EQ(a.abgleichen()["gekoppelt"], true);
  a.ohne_schleife_gestartet();

  // The other computer's states, each newer than the last. Their stamps are
  // older than this computer's clock: only the stamps recorded with what was
  // taken over keep it from going back as this computer's change.
  const auto schluessel = schluessel_aus(sync_key);
  const std::int64_t spaeter = 10;
  const auto stand_mit = [&](Karte karte, int nummer) {
    karte["einstellung:claude_model"] = {spaeter + nummer, Json("anderer " + std::to_string(nummer))};
    return versiegeln(schluessel, karte_schreiben(karte)).value();
  };
  const auto anderer_stand = [&](int nummer) {
    test::write_file_text(werkzeug / "dazwischen" / (std::to_string(nummer) + ".bin"),
                          stand_mit(server_karte(sync_key), nummer));
  };
  // The other computer wrote before this run, and writes again between the
  // run's read and its write: what the first attempt took over must not go
  // back as this computer's change in the second.
  test::write_file_text(kDatei, stand_mit(server_karte(sync_key), 1));
  anderer_stand(2);
  auto [gesetzt, antwort] = a.programm->rufe("set_setting", {{"key", "server_ipv4"}, {"value", "203.0.113.1"}});
  ASSERT_EQ(gesetzt, 200) << antwort.dump();
  const auto lauf = a.abgleichen();
  EXPECT_EQ(lauf["uebernommen"], 1) << lauf.dump();
  EXPECT_TRUE(std::filesystem::is_empty(werkzeug / "dazwischen"));
  EXPECT_EQ(a.einstellung("claude_model"), "anderer 2");
  auto karte = server_karte(sync_key);
  EXPECT_EQ(karte.at("einstellung:claude_model").v, Json("anderer 2"));
  EXPECT_EQ(karte.at("einstellung:claude_model").t, spaeter + 2);
  EXPECT_EQ(karte.at("einstellung:server_ipv4").v, Json("203.0.113.1"));

  // Before each of the three writes another one: the run gives up with its text.
  for (int nummer = 3; nummer <= 5; ++nummer) anderer_stand(nummer);
  auto [wieder, antwort2] = a.programm->rufe("set_setting", {{"key", "server_ipv4"}, {"value", "203.0.113.2"}});
  ASSERT_EQ(wieder, 200) << antwort2.dump();
  auto [status, fehler] = a.programm->rufe("abgleich_jetzt");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(fehler, "Abgleich: Der Stand auf dem Server änderte sich dreimal hintereinander. Gleich noch einmal.");
  EXPECT_EQ(server_karte(sync_key).at("einstellung:server_ipv4").v, Json("203.0.113.1"));
}

}  // namespace
}  // namespace korvex::abgleich
