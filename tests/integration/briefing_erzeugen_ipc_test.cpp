// A morning briefing made through the real program's POST /ipc: its market
// data from fakes of the five services, its summary from the fake Anthropic
// with the key in a private keyring, its row and activity entry in the real
// database; and the cases that end before anything is stored.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fakes/anthropic_fake.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "fakes/market_data_fakes.hpp"
#include "support/file_text.hpp"
#include "support/ipc_programm.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kClaudeKey = "sk-ant-briefing-kanarienvogel";
constexpr const char* kFredKey = "fredkanarienvogel0123456789abcde";
constexpr const char* kRetired =
    "Claude l\u00E4uft nur noch \u00FCber einen API-Schl\u00FCssel. Bitte im Setup unter Claude-Verbindung eintragen.";
constexpr const char* kThreeMarkets =
    R"({"markets":{"markets":{"crypto":{"enabled":true,"symbols":[]},)"
    R"("indices":{"enabled":true,"symbols":["SPY","^VIX","QQQ"]},"stocks":{"enabled":false,"symbols":["AAPL"]}}}})";

class BriefingErzeugenIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    keyring().secret_tool({"clear", "service", "korvex-core-b"});
    store("claude_api_key", kClaudeKey);
    anthropic.accept_key(kClaudeKey);
    anthropic.set_models({test::FakeAnthropic::model("claude-haiku-6-0", "Haiku 6", "2026-09-01T00:00:00Z")});
    yahoo.set_meta("SPY", test::FakeYahoo::meta("SPY", 5234.5, 5208.5));
    yahoo.set_meta("^VIX", test::FakeYahoo::meta("^VIX", 14.2, 15.1));
    yahoo.set_meta("QQQ", test::FakeYahoo::meta("QQQ", 440, 440));
    // SOL's mark price is no number: the bots' three coins give two quotes.
    hyperliquid.set_asset_contexts({test::FakeHyperliquid::asset_context("101250.0", "100000.0"),
                                    test::FakeHyperliquid::asset_context("3890.5", "3800.0"),
                                    test::FakeHyperliquid::asset_context("NaN", "220.0")});
    fred.accept_key(kFredKey);
    fred.set_observation("CPIAUCSL", "2026-11-01", "321.465");
    fred.set_observation("DFF", "2026-12-16", "3.83");
    fs::create_directories(data());
  }
  static const test::KeyringSession& keyring() { return test::KeyringSession::shared(); }
  static void store(const std::string& key, const std::string& value) {
    ASSERT_EQ(keyring().secret_tool({"store", "--label=t", "service", "korvex-core-b", "key", key}, value).exit_code, 0);
  }
  void files(std::optional<std::string> access, std::optional<std::string> markets) {
    if (access) test::write_file_text(data() / "auth.json", *access);
    if (markets) test::write_file_text(data() / "briefing.json", *markets);
  }
  std::unique_ptr<test::IpcProgramm> start(bool with_yahoo = true) {
    auto env = keyring().environment();
    if (with_yahoo) env.emplace_back("KORVEX_URL_YAHOO", yahoo.base_url());
    env.emplace_back("KORVEX_URL_FMP", fmp.base_url());
    env.emplace_back("KORVEX_URL_FRED", fred.base_url());
    env.emplace_back("KORVEX_URL_DATABENTO", databento.base_url());
    env.emplace_back("KORVEX_URL_HYPERLIQUID", hyperliquid.base_url());
    env.emplace_back("KORVEX_URL_ANTHROPIC", anthropic.base_url());
    return std::make_unique<test::IpcProgramm>(test::KorvexLaunch{.data_dir = data(), .extra_args = {}, .env = env});
  }
  // The bots of the registry: four symbols with an account, one without.
  static void bots(const test::IpcProgramm& run) {
    SQLite::Database db(run.datenbank(), SQLite::OPEN_READWRITE);
    db.exec(R"(INSERT INTO bot_instances (name, base_url, symbol, account_id) VALUES
      ('a', 'http://127.0.0.1:9/a', 'ethusdt.p', 'konto-1'), ('b', 'http://127.0.0.1:9/b', ' hl:btc ', 'konto-1'),
      ('c', 'http://127.0.0.1:9/c', 'BTC-PERP', 'konto-2'), ('d', 'http://127.0.0.1:9/d', 'USDT', 'konto-2'),
      ('e', 'http://127.0.0.1:9/e', 'SOLUSD', 'konto-2'), ('f', 'http://127.0.0.1:9/f', 'ethusdt.p', 'konto-3'),
      ('g', 'http://127.0.0.1:9/g', 'DOGEUSDT', NULL), ('h', 'http://127.0.0.1:9/h', 'XRPUSDT', ''))");
  }
  struct Row {
    std::int64_t id;
    std::string created_at, raw_data, summary;
  };
  static std::vector<Row> rows(const test::IpcProgramm& run) {
    SQLite::Database db(run.datenbank(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT id, created_at, raw_data, summary FROM briefings ORDER BY id");
    std::vector<Row> out;
    while (q.executeStep())
      out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                     q.getColumn(3).getString()});
    return out;
  }
  static std::vector<std::string> entries(const test::IpcProgramm& run) {
    SQLite::Database db(run.datenbank(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT message FROM activity_log WHERE category = 'briefing' ORDER BY id");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  // The bodies of the Messages requests, oldest first.
  std::vector<Json> asked() const {
    std::vector<Json> out;
    for (const auto& raw : anthropic.raw_requests_to("/v1/messages")) out.push_back(Json::parse(test::raw_body(raw)));
    return out;
  }
  std::size_t asset_requests() const {
    std::size_t n = 0;
    for (const auto& r : hyperliquid.requests()) n += Json::parse(r.body) == Json{{"type", "metaAndAssetCtxs"}};
    return n;
  }
  fs::path data() const { return dir.path() / "daten"; }

  test::TempDir dir;
  test::FakeYahoo yahoo;
  test::FakeFmp fmp;
  test::FakeFred fred;
  test::FakeDatabento databento;
  test::FakeHyperliquid hyperliquid;
  test::FakeAnthropic anthropic;
};

TEST_F(BriefingErzeugenIpc, AStoredBriefingWithTheAssistantsSummary) {
  files(R"({"claude_auth":{"kind":"ApiKey"}})", kThreeMarkets);
  store("fred_key", kFredKey);
  auto run = start();
  bots(*run);

  const auto [status, answer] = run->rufe("generate_morning_briefing", {{"language", "en"}});
  ASSERT_EQ(status, 200) << answer.dump();
  const auto stored = rows(*run);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(answer["id"], stored[0].id) << "the answered id is the stored row's";
  EXPECT_EQ(answer["summary"], "Hallo vom Fake.");
  EXPECT_EQ(stored[0].summary, "Hallo vom Fake.");
  EXPECT_EQ(answer["generated_at"], stored[0].created_at);
  EXPECT_TRUE(std::regex_match(stored[0].created_at, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")))
      << stored[0].created_at;
  EXPECT_EQ(answer["raw_data"].dump(), stored[0].raw_data);
  EXPECT_EQ(entries(*run), (std::vector<std::string>{R"(t:{"k":"briefing_created","p":{}})"}));

  const auto& quotes = answer["raw_data"]["quotes"];
  EXPECT_EQ(quotes["status"], "ok");
  EXPECT_EQ(quotes["message"], nullptr);
  std::vector<std::string> symbols;
  for (const auto& q : quotes["items"]) symbols.push_back(q["symbol"]);
  EXPECT_EQ(symbols, (std::vector<std::string>{"SPY", "^VIX", "QQQ", "BTC-HL", "ETH-HL"})) << "Hyperliquid last";
  EXPECT_EQ(answer["raw_data"]["earnings"]["status"], "not_configured");
  EXPECT_EQ(answer["raw_data"]["futures"]["status"], "not_configured");
  EXPECT_EQ(fmp.total_hits() + databento.total_hits(), 0u);

  const auto bodies = asked();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["system"],
            "Du bist ein Trading-Assistent. Fasse die folgenden Marktdaten in 5 bis 8 klaren S\u00E4tzen zusammen. "
            "Fokus: Was ist heute wichtig? Was sollte ein Trader beachten? Nur Fakten und Einordnung, keine Kauf- "
            "oder Verkaufsempfehlung. Schreibe keinen Hinweis- oder Haftungssatz (etwa \u201Ekeine "
            "Anlageberatung\u201C) \u2014 das regeln die Rechtstexte der App. Nenne M\u00E4rkte mit ihrem Namen "
            "(S&P 500, Nasdaq 100, Dow Jones), nicht mit K\u00FCrzeln wie SPY, QQQ oder ^DJI. Der Nutzer handelt "
            "folgende M\u00E4rkte: Indizes: S&P 500 \u00B7 SPY, VIX, Nasdaq 100 \u00B7 QQQ \u00B7 Seine Bots auf "
            "Hyperliquid: BTC, ETH, SOL. Gehe nur auf diese M\u00E4rkte ein und lass nicht relevante M\u00E4rkte "
            "weg. Antworte auf Englisch und ohne \u00DCberschriften oder Aufz\u00E4hlungszeichen.");
  ASSERT_EQ(bodies[0]["messages"].size(), 1u);
  EXPECT_EQ(bodies[0]["messages"][0]["role"], "user");
  const auto& content = bodies[0]["messages"][0]["content"];
  const std::string user_text = content.is_string() ? content.get<std::string>() : content.back()["text"].get<std::string>();
  EXPECT_EQ(user_text,
            "Kurse:\n"
            "- S&P 500 \u00B7 SPY: 5234.5 (+0.50 %)\n"
            "- VIX: 14.2 (-5.96 %)\n"
            "- Nasdaq 100 \u00B7 QQQ: 440 (+0.00 %)\n"
            "- BTC \u00B7 Hyperliquid: 101250 (+1.25 %)\n"
            "- ETH \u00B7 Hyperliquid: 3890.5 (+2.38 %)\n"
            "\nMakro:\n"
            "- CPI (Index, USA): 321.465 (Stand 2026-11-01)\n"
            "- Fed Funds Rate: 3.83 (Stand 2026-12-16)");

  // The answer languages; a second briefing is a second row.
  const std::vector<std::pair<Json, std::string>> languages = {
      {Json{{"language", "en-US"}}, "Englisch"}, {Json{{"language", "EN"}}, "Deutsch"},
      {Json{{"language", ""}}, "Deutsch"},       {Json::object(), "Deutsch"},
      {Json{{"language", nullptr}}, "Deutsch"},  {Json{{"language", "fr"}}, "Franz\u00F6sisch"},
  };
  for (const auto& [args, name] : languages) {
    const auto [again, briefing] = run->rufe("generate_morning_briefing", args);
    ASSERT_EQ(again, 200) << briefing.dump();
    EXPECT_EQ(briefing["id"], rows(*run).back().id);
    const std::string system = asked().back()["system"];
    EXPECT_TRUE(system.ends_with("Antworte auf " + name + " und ohne \u00DCberschriften oder Aufz\u00E4hlungszeichen."))
        << args.dump() << ": " << system.substr(system.size() - 80);
  }
  EXPECT_EQ(rows(*run).size(), 1u + languages.size());
  EXPECT_EQ(entries(*run).size(), 1u + languages.size());
}

TEST_F(BriefingErzeugenIpc, WithoutYahooAndWithoutAccessTheHyperliquidQuotesAndNoSummary) {
  files(std::nullopt, kThreeMarkets);
  auto run = start(/*with_yahoo=*/false);
  bots(*run);
  const auto [status, answer] = run->rufe("generate_morning_briefing");
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["summary"], "");
  EXPECT_EQ(answer["raw_data"]["quotes"].dump(),
            R"({"status":"ok","message":null,"items":[)"
            R"({"symbol":"BTC-HL","label":"BTC )" "\u00B7" R"( Hyperliquid","price":101250.0,"change_pct":1.25,"currency":"USDC"},)"
            R"({"symbol":"ETH-HL","label":"ETH )" "\u00B7" R"( Hyperliquid","price":3890.5,"change_pct":2.38,"currency":"USDC"}]})");
  const auto stored = rows(*run);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].summary, "");
  EXPECT_TRUE(asked().empty()) << "no access, no assistant";
  EXPECT_EQ(entries(*run).size(), 1u);
}

TEST_F(BriefingErzeugenIpc, TheRetiredLocalToolGivesItsSentenceInBrackets) {
  files(R"({"claude_auth":{"kind":"LocalCli"}})", kThreeMarkets);
  auto run = start();
  const auto [status, answer] = run->rufe("generate_morning_briefing", {{"language", "de"}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["summary"], std::string("[") + kRetired + "]");
  ASSERT_EQ(rows(*run).size(), 1u);
  EXPECT_EQ(rows(*run)[0].summary, std::string("[") + kRetired + "]");
  EXPECT_TRUE(asked().empty());
}

TEST_F(BriefingErzeugenIpc, CasesThatStoreNothing) {
  struct Case {
    std::string name;
    std::optional<std::string> access;
    std::string markets;
    std::string error;  // the answer starts with it
    bool collected;     // the sources were asked before it ended
  };
  const std::vector<Case> cases = {
      {"an unreadable access", R"({"claude_auth":{"kind":"Fax"}})", kThreeMarkets,
       "hinterlegter Zugang ist unlesbar: ", true},
      {"every group off", R"({"claude_auth":{"kind":"ApiKey"}})",
       R"({"markets":{"markets":{"indices":{"enabled":false,"symbols":["SPY"]},"forex":{"enabled":true,"symbols":[]}}}})",
       "no_markets_selected", false},
      {"only an unknown group", std::nullopt, R"({"markets":{"markets":{"eigene":{"enabled":true,"symbols":["SPY"]}}}})",
       "no_markets_selected", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    fs::create_directories(data());
    files(c.access, c.markets);
    const auto yahoo_before = yahoo.total_hits();
    const auto assets_before = asset_requests();
    auto run = start();
    bots(*run);
    const auto [status, answer] = run->rufe("generate_morning_briefing", {{"language", "de"}});
    EXPECT_EQ(status, 400);
    ASSERT_TRUE(answer.is_string()) << answer.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with(c.error)) << answer.dump();
    if (c.error == "no_markets_selected") {
      EXPECT_EQ(answer, "no_markets_selected");
    }
    EXPECT_TRUE(rows(*run).empty());
    EXPECT_TRUE(entries(*run).empty());
    EXPECT_EQ(yahoo.total_hits() > yahoo_before, c.collected);
    EXPECT_EQ(asset_requests() > assets_before, c.collected);
    EXPECT_TRUE(asked().empty());
  }
}

}  // namespace
}  // namespace korvex
