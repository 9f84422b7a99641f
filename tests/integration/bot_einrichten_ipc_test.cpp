// The command that sets up a new bot, through the real binary's POST /ipc with
// the real keyring, its database file and the fake Hyperliquid (main and test
// net): the request reader's texts, and the run's checks in order up to the
// port probe.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "fakes/hyperliquid_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/ipc_programm.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeReply;
namespace fs = std::filesystem;

constexpr std::string_view kNichts = "Auf dem Server ist nichts angelegt worden.";
const std::string kKey = "0x" + std::string(64, 'a');
const std::string kMaster = "0x" + std::string(40, 'b');
const std::string kSub = "0x" + std::string(40, 'c');

std::string prefix(std::string_view description) {
  return "invalid args `eingabe` for command `bot_einrichten`: " + std::string(description);
}

Json request(const std::string& account = "hl") {
  return Json{{"name", "Alpha"},     {"slug", " Btc1 "},   {"symbol", "Xyz:iso"},        {"signalSymbol", "BTCUSDT"},
              {"timeframe", "60"},   {"leverage", 5},      {"reservePct", 10},       {"maxUsdt", nullptr},
              {"slPct", nullptr},    {"accountId", account}, {"dryRun", false},       {"testnet", false},
              {"eingaben", nullptr}};
}

class BotEinrichtenIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& keyring = test::KeyringSession::shared();
    keyring.secret_tool({"clear", "service", "korvex-core-b"});
    main_net = new test::FakeHyperliquid("hyperliquid");
    test_net = new test::FakeHyperliquid("hyperliquid_test");
    for (auto* fake : {main_net, test_net}) {
      fake->serve("POST", "/info", [](const test::LoggedRequest& r) {
        const auto body = Json::parse(r.body);
        const std::string type = body.value("type", "");
        if (type == "meta" && body.value("dex", "") == "xyz")
          return FakeReply::json(R"({"universe":[{"name":"xyz:ISO","maxLeverage":10,"onlyIsolated":true}]})");
        if (type == "meta") return FakeReply::json(R"({"universe":[{"name":"BTC","maxLeverage":40}]})");
        if (type == "userAbstraction") return FakeReply::json(R"("unifiedAccount")");
        return FakeReply::json(R"({"assetPositions":[]})");
      });
    }
    dir = new test::TempDir();
    auto launch = test::KorvexLaunch{.data_dir = *dir / "data", .extra_args = {}, .env = keyring.environment()};
    launch.env.emplace_back("KORVEX_URL_HYPERLIQUID", main_net->base_url());
    launch.env.emplace_back("KORVEX_URL_HYPERLIQUID_TEST", test_net->base_url());
    fs::create_directories(launch.data_dir);
    programm = new test::IpcProgramm(launch);
  }
  static void TearDownTestSuite() {
    delete programm;
    delete main_net;
    delete test_net;
    delete dir;
  }

  static void sql(const std::string& text) {
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READWRITE);
    db.exec(text);
  }
  static void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(credential_store::write_credential(key, value));
  }
  // The run's "bot" entries as {key, parameters}, oldest first.
  static std::vector<Json> entries() {
    SQLite::Database db(programm->datenbank(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT message FROM activity_log WHERE category = 'bot' ORDER BY id");
    std::vector<Json> out;
    while (q.executeStep()) out.push_back(Json::parse(q.getColumn(0).getString().substr(2)));
    return out;
  }
  // Requests of the set-up run: the connection watch asks the main net for
  // the plain coin list on its own, so the run's coin carries a dex.
  static std::size_t run_hits(const test::FakeHyperliquid& fake) {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += Json::parse(r.body) != Json{{"type", "meta"}};
    return n;
  }
  static std::size_t hits() { return run_hits(*main_net) + run_hits(*test_net); }

  // The error text of a refused call (status 400 expected).
  static std::string refusal(const Json& eingabe) {
    const auto [status, answer] = programm->rufe("bot_einrichten", Json{{"eingabe", eingabe}});
    EXPECT_EQ(status, 400) << answer.dump();
    return answer.is_string() ? answer.get<std::string>() : answer.dump();
  }

  static inline test::FakeHyperliquid* main_net = nullptr;
  static inline test::FakeHyperliquid* test_net = nullptr;
  static inline test::TempDir* dir = nullptr;
  static inline test::IpcProgramm* programm = nullptr;
};

TEST_F(BotEinrichtenIpc, TheReaderRefusesBeforeTheRunAndWritesNothing) {
  const auto before = entries().size();
  auto without = [](const char* key) {
    auto r = request();
    r.erase(key);
    return r;
  };
  auto with = [](const char* key, Json value) {
    auto r = request();
    r[key] = std::move(value);
    return r;
  };
  // The fourteen members in declared order; fewer or more elements.
  auto as_array = [](std::size_t n) {
    Json a = Json::array();
    const Json object = request();
    for (const auto& [_, value] : object.items()) a.push_back(value);
    a.insert(a.begin() + 10, false);  // cross, after accountId
    a.erase(a.begin() + static_cast<long>(std::min<std::size_t>(n, 14)), a.end());
    while (a.size() < n) a.push_back(nullptr);
    return a;
  };
  const std::pair<Json, std::string> rows[] = {
      {without("slug"), prefix("missing field `slug`")},
      {without("dryRun"), prefix("missing field `dryRun`")},
      {with("leverage", "5"), prefix("invalid type: string \"5\", expected an unsigned 32-bit integer")},
      {with("leverage", -1), prefix("invalid value: integer `-1`, expected an unsigned 32-bit integer")},
      {with("leverage", 2.5), prefix("invalid type: floating point `2.5`, expected an unsigned 32-bit integer")},
      {with("leverage", 4294967296LL), prefix("invalid value: integer `4294967296`, expected an unsigned 32-bit integer")},
      {with("cross", nullptr), prefix("invalid type: null, expected a boolean")},
      {with("eingaben", "x"), prefix("invalid type: string \"x\", expected a sequence")},
      {with("eingaben", Json::array({1.0, "2"})), prefix("invalid type: string \"2\", expected a number")},
      {"Alpha", prefix("invalid type: string \"Alpha\", expected struct NeuerBot")},
      {as_array(13), prefix("invalid length 13, expected struct NeuerBot with 14 elements")},
      {as_array(15), prefix("invalid length 15, expected fewer elements in array")},
      {[&] {
         auto a = as_array(14);
         a[5] = -1;
         return a;
       }(),
       prefix("invalid value: integer `-1`, expected an unsigned 32-bit integer")},
      {nullptr, prefix("invalid type: null, expected struct NeuerBot")},
  };
  for (const auto& [eingabe, text] : rows) EXPECT_EQ(refusal(eingabe), text) << eingabe.dump();

  // A member given twice inside the request, as the page's text has it.
  std::string twice = Json{{"eingabe", request()}}.dump();
  twice.insert(twice.find("\"slug\""), "\"slug\":\"zwei\",");
  const auto [status, answer] = programm->seite().call_text("bot_einrichten", twice);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(answer, prefix("duplicate field `slug`"));

  EXPECT_EQ(entries().size(), before);
  EXPECT_EQ(hits(), 0u);
}

TEST_F(BotEinrichtenIpc, TheRunsStepsInOrder) {
  store("hl_private_key__hl", kKey);
  store("hl_master_address__hl", kMaster);
  store("hl_account_address__hl", kSub);
  store("hl_private_key__tn", kKey);
  store("hl_master_address__tn", kMaster);
  store("hl_account_address__tn", "0x" + std::string(40, 'd'));
  store("bx_boerse__bx", "binance");
  store("bx_api_key__bx", "k");
  store("bx_api_secret__bx", "s");
  sql("INSERT INTO hl_accounts (id, name, sort_order, testnet, api_valid_until) VALUES "
      "('hl', 'Unterkonto', 1, 0, '2027-01-31'), ('tn', 'Testkonto', 2, 1, NULL), ('bx', 'Binance', 3, 0, NULL), "
      "('nokey', 'Ohne', 4, 0, NULL)");
  std::size_t seen = entries().size();
  // Each call writes exactly one failure entry with the trimmed, lower-cased slug.
  auto fails_with = [&](const Json& eingabe, const std::string& text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(refusal(eingabe), text);
    const auto all = entries();
    ASSERT_EQ(all.size(), seen + 1);
    seen = all.size();
    EXPECT_EQ(all.back(), (Json{{"k", "bot_setup_failed"}, {"p", {{"slug", "btc1"}, {"error", text}}}}));
  };

  // 1. No server address: its own text, and the slug is already normalised.
  {
    const auto [status, answer] = programm->rufe("bot_einrichten", Json{{"eingabe", request("nokey")}});
    ASSERT_EQ(status, 400);
    const auto all = entries();
    ASSERT_EQ(all.size(), seen + 1);
    seen = all.size();
    EXPECT_EQ(all.back(), (Json{{"k", "bot_setup_failed"}, {"p", {{"slug", "btc1"}, {"error", answer}}}}));
  }

  // 2.–4. An IPv6 host is refused before the account is looked at; an empty
  // name before that.
  store("server_host", "2001:db8::1");
  auto unnamed = request("nokey");
  unnamed["name"] = " \t ";
  fails_with(unnamed, "Der Bot braucht einen Namen.");
  fails_with(request("nokey"),
             "Die Server-Adresse 2001:db8::1 ist eine IPv6-Adresse. Bitte unter Bots, „Server-Zugang“ die "
             "IPv4-Adresse des Servers eintragen und „Verbindung prüfen“: Über sie laufen Börse, Zirpel und Control "
             "Center. " + std::string(kNichts));
  EXPECT_EQ(hits(), 0u);

  // 5. The IPv4 flag: "nein" refuses, "" and "ja" go on to the account.
  store("server_host", "203.0.113.10");
  const std::string no_key = "Für das gewählte Konto fehlt der API-Schlüssel (Setup → „API-Zugänge“).";
  sql("INSERT INTO app_settings (key, value) VALUES ('server_ipv4', 'nein')");
  fails_with(request("nokey"),
             "Der Server hat keine öffentliche IPv4-Adresse (letzte „Verbindung prüfen“). Ohne sie erreicht der Bot "
             "die meisten Börsen und den Zirpel nicht. Beim Anbieter eine IPv4-Adresse dazubuchen, dann „Verbindung "
             "prüfen“. " + std::string(kNichts));
  for (const char* flag : {"", "ja"}) {
    sql(std::string("UPDATE app_settings SET value = '") + flag + "' WHERE key = 'server_ipv4'");
    fails_with(request("nokey"), no_key);
  }
  EXPECT_EQ(hits(), 0u);

  // 6./7. Test-network and other-exchange accounts ask Hyperliquid nothing.
  const std::string no_password = "Das Steuer-Passwort fehlt (Bots → VPS-Verbindung).";
  fails_with(request("tn"), no_password);
  fails_with(request("bx"), no_password);
  EXPECT_EQ(hits(), 0u);

  // A request without `cross` is isolated: the isolated-only coin passes;
  // with cross it is refused. Both ask the main net only.
  auto isolated = request("hl");
  isolated.erase("cross");
  fails_with(isolated, no_password);
  EXPECT_EQ(run_hits(*main_net), 4u);
  auto crossed = request("hl");
  crossed["cross"] = true;
  fails_with(crossed, "xyz:ISO lässt Hyperliquid nur mit „Isolated“ handeln. Bitte bei „Margin-Art“ „Isolated“ wählen. " +
                          std::string(kNichts));
  EXPECT_EQ(run_hits(*test_net), 0u);

  // 8. The control password: eleven characters between blanks, then one
  // with umlauts (the bot compares it in an HTTP header).
  store("vps_control_secret", "  abcdefghijk  ");
  fails_with(request("hl"),
             "Das Steuer-Passwort braucht mindestens 12 Zeichen. Unter Bots → VPS-Verbindung ein längeres eintragen "
             "(am einfachsten über „Erzeugen“).");
  store("vps_control_secret", "Grüße-Ähre-Öl");
  fails_with(request("hl"),
             "Das Steuer-Passwort darf nur ASCII-Zeichen enthalten (keine Umlaute) — am einfachsten über „Erzeugen“.");

  // Past step 10 the port probe needs the app's SSH key, which this data
  // folder does not have: the runner's text, and no ssh is started.
  store("vps_control_secret", " steuer-passwort-12 ");
  const std::string server_step = "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.";
  fails_with(request("hl"), server_step);
  // Strategy values: null and an empty list both reach the run.
  // The array form reaches the run like the object form.
  Json as_array = Json::array();
  const Json object = request("bx");
  for (const auto& [_, value] : object.items()) as_array.push_back(value);
  as_array.insert(as_array.begin() + 10, false);
  fails_with(as_array, server_step);
  auto empty_list = request("bx");
  empty_list["eingaben"] = Json::array();
  fails_with(empty_list, server_step);

  // Nothing of the passwords or keys in the log.
  const auto log = programm->prozess().stderr_text();
  for (const std::string& secret : {std::string("steuer-passwort-12"), std::string("abcdefghijk"), kKey})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
}  // namespace korvex
