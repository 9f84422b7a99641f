// The briefing's market choice and source keys through the real program's
// POST /ipc under a private Secret Service: the default and the stored
// choice, what a save stores and refuses, and the keys as the credential
// store holds them, also without any Secret Service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/file_text.hpp"
#include "support/ipc_programm.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kDefault =
    R"({"markets":{"commodities":{"enabled":true,"symbols":["GC=F","CL=F"]},)"
    R"("crypto":{"enabled":true,"symbols":["BTC-USD","ETH-USD"]},)"
    R"("forex":{"enabled":true,"symbols":["EURUSD=X","GBPUSD=X","USDJPY=X","USDCHF=X"]},)"
    R"("futures":{"enabled":false,"symbols":["ES=F","NQ=F"]},)"
    R"("indices":{"enabled":true,"symbols":["SPY","QQQ","^DJI","^VIX","DX-Y.NYB"]},)"
    R"("stocks":{"enabled":false,"symbols":["AAPL","TSLA","NVDA"]}}})";

Json config(bool fmp, bool fred, bool databento, bool chosen) {
  return Json{{"fmp_configured", fmp}, {"fred_configured", fred}, {"databento_configured", databento},
              {"markets_chosen", chosen}};
}

class BriefingAuswahlIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override { keyring().secret_tool({"clear", "service", "korvex-core-b"}); }
  static const test::KeyringSession& keyring() { return test::KeyringSession::shared(); }

  static std::optional<std::string> stored(const std::string& key) {
    auto r = keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", key});
    if (r.exit_code != 0) return std::nullopt;
    return r.stdout_text;
  }
  static void store(const std::string& key, const std::string& value) {
    ASSERT_EQ(keyring().secret_tool({"store", "--label=t", "service", "korvex-core-b", "key", key}, value).exit_code, 0);
  }
  std::unique_ptr<test::IpcProgramm> start(std::vector<std::pair<std::string, std::string>> env = {}) {
    fs::create_directories(data());
    if (env.empty()) env = keyring().environment();
    return std::make_unique<test::IpcProgramm>(test::KorvexLaunch{.data_dir = data(), .extra_args = {}, .env = env});
  }
  fs::path data() const { return dir / "daten"; }
  fs::path store_file() const { return data() / "briefing.json"; }

  test::TempDir dir;
};

TEST_F(BriefingAuswahlIpc, WithoutAStoreFileTheDefaultAndNothingChosen) {
  auto run = start();
  const auto [status, markets] = run->rufe("get_market_config");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(markets.dump(), kDefault);
  EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(false, false, false, false)));
  EXPECT_FALSE(fs::exists(store_file())) << "reading writes nothing";
}

TEST_F(BriefingAuswahlIpc, AnUnreadableStoredChoiceGivesTheWholeDefault) {
  struct Case {
    std::string name;
    std::string file;
    bool chosen;
  };
  const std::vector<Case> cases = {
      {"a group lacking symbols",
       R"({"markets":{"markets":{"indices":{"enabled":true,"symbols":["SPY"]},"eigene":{"enabled":true}}}})", true},
      {"a group lacking enabled", R"({"markets":{"markets":{"indices":{"symbols":["SPY"]}}}})", true},
      {"a group as a number", R"({"markets":{"markets":{"indices":5}}})", true},
      {"a symbol as a number", R"({"markets":{"markets":{"indices":{"enabled":true,"symbols":[5]}}}})", true},
      {"no groups member", R"({"markets":{"gruppen":{}}})", true},
      {"markets null", R"({"markets":null})", true},
      {"another key only", R"({"fmp_key_alt":"x"})", false},
      {"a file that is no JSON", "{markets", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(data());
    test::write_file_text(store_file(), c.file);
    {
      auto run = start();
      EXPECT_EQ(run->rufe("get_market_config").second.dump(), kDefault);
      EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(false, false, false, c.chosen)));
    }
    EXPECT_EQ(test::read_file_text(store_file()), c.file) << "left as it was";
  }
}

TEST_F(BriefingAuswahlIpc, ASavedChoiceComesBackSortedAndSurvivesARestart) {
  // In the page's order, with a group of the trader's own and one in array form.
  const Json sent = Json::parse(R"({"markets":{
      "indices":{"enabled":true,"symbols":["SPY","^DJI"]},
      "forex":{"enabled":false,"symbols":[]},
      "eigene":{"symbols":["XAUT-USD"],"enabled":true,"farbe":"blau"},
      "Zukunft":[false,["ES=F"]],
      "crypto":{"enabled":true,"symbols":["BTC-USD","BTC-USD"]}}})");
  const std::string expected =
      R"({"markets":{"Zukunft":{"enabled":false,"symbols":["ES=F"]},)"
      R"("crypto":{"enabled":true,"symbols":["BTC-USD","BTC-USD"]},)"
      R"("eigene":{"enabled":true,"symbols":["XAUT-USD"]},)"
      R"("forex":{"enabled":false,"symbols":[]},)"
      R"("indices":{"enabled":true,"symbols":["SPY","^DJI"]}}})";
  {
    auto run = start();
    EXPECT_EQ(run->rufe("save_market_config", {{"markets", sent}}), std::pair(200, Json(nullptr)));
    EXPECT_EQ(run->rufe("get_market_config").second.dump(), expected);
    EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(false, false, false, true)));
    const auto file = Json::parse(test::read_file_text(store_file()));
    EXPECT_EQ(file.dump(), R"({"markets":)" + expected + "}") << "saved at once, groups in byte order";
  }
  auto again = start();
  EXPECT_EQ(again->rufe("get_market_config").second.dump(), expected);
}

TEST_F(BriefingAuswahlIpc, AMalformedChoiceIsRefusedAndNothingStored) {
  const std::string before = R"({"markets":{"markets":{"indices":{"enabled":true,"symbols":["SPY"]}}}})";
  fs::create_directories(data());
  test::write_file_text(store_file(), before);
  auto run = start();
  const std::string lead = "invalid args `markets` for command `save_market_config`: ";
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a group without enabled", R"({"markets":{"markets":{"indices":{"symbols":["SPY"]}}}})",
       lead + "missing field `enabled`"},
      {"a group without symbols", R"({"markets":{"markets":{"indices":{"enabled":true}}}})",
       lead + "missing field `symbols`"},
      {"a group as a number", R"({"markets":{"markets":{"indices":5}}})",
       lead + "invalid type: integer `5`, expected struct MarketGroup"},
      {"enabled as a text", R"({"markets":{"markets":{"indices":{"enabled":"ja","symbols":[]}}}})",
       lead + "invalid type: string \"ja\", expected a boolean"},
      {"a group of one element", R"({"markets":{"markets":{"indices":[true]}}})",
       lead + "invalid length 1, expected struct MarketGroup with 2 elements"},
      {"the groups as a list", R"({"markets":{"markets":[]}})", lead + "invalid type: list, expected a map"},
      {"the choice as a text", R"({"markets":"alle"})",
       lead + "invalid type: string \"alle\", expected struct MarketConfig"},
      {"no groups member", R"({"markets":{}})", lead + "missing field `markets`"},
      {"a group named twice",
       R"({"markets":{"markets":{"indices":{"enabled":true,"symbols":[]},"indices":{"enabled":false,"symbols":[]}}}})",
       lead + "duplicate field `indices`"},
      {"a member twice inside a group", R"({"markets":{"markets":{"indices":{"enabled":true,"enabled":false,"symbols":[]}}}})",
       lead + "duplicate field `enabled`"},
      {"no argument", R"({})", lead + "command save_market_config missing required key markets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run->seite().call_text("save_market_config", c.body), std::pair(400, Json(c.error)));
  }
  EXPECT_EQ(test::read_file_text(store_file()), before);
  EXPECT_EQ(run->rufe("get_market_config").second, Json::parse(before)["markets"]);
}

TEST_F(BriefingAuswahlIpc, KeysAreStoredTrimmedAndRemovedByBlanks) {
  auto run = start();
  const auto save = [&](const std::string& source, const std::string& key) {
    return run->rufe("save_briefing_key", {{"source", source}, {"key", key}});
  };
  const Json ok(nullptr);
  // Unknown sources are refused before the key is looked at.
  for (const std::string source : {"FMP", "fmp ", "", "alpha"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(save(source, " "), std::pair(400, Json("unbekannte Quelle")));
  }
  EXPECT_EQ(save("fmp", "\u00a0\u3000  abc  \u3000\u00a0"), std::pair(200, ok));
  EXPECT_EQ(stored("fmp_key"), "abc");
  EXPECT_EQ(save("fred", "f r e d\n"), std::pair(200, ok));
  EXPECT_EQ(stored("fred_key"), "f r e d");
  EXPECT_EQ(save("databento", "db-1"), std::pair(200, ok));
  EXPECT_EQ(stored("databento_key"), "db-1");
  EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(true, true, true, false)));

  EXPECT_EQ(save("fmp", "xyz"), std::pair(200, ok));
  EXPECT_EQ(stored("fmp_key"), "xyz") << "replaced";
  EXPECT_EQ(save("fmp", " \t\u3000\u2003 "), std::pair(200, ok));
  EXPECT_EQ(stored("fmp_key"), std::nullopt) << "blanks remove the entry";
  EXPECT_EQ(save("fmp", ""), std::pair(200, ok)) << "also when nothing is stored";
  EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(false, true, true, false)));

  // An entry of blanks, or one stored untrimmed elsewhere, as the reader sees it.
  store("databento_key", " \u3000 ");
  store("fmp_key", " k ");
  EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(true, true, false, false)));
  EXPECT_FALSE(fs::exists(store_file())) << "keys never go to the store file";
}

TEST_F(BriefingAuswahlIpc, WithoutASecretServiceTheStoreTextAndNothingConfigured) {
  test::TempDir home;
  auto run = start({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "kein-bus").string()},
                    {"HOME", home.path().string()}});
  const std::string no_access = "Couldn't access platform secure storage: ";
  for (const std::string key : {"abc", "  "}) {
    SCOPED_TRACE(key);
    const auto [status, answer] = run->rufe("save_briefing_key", {{"source", "fmp"}, {"key", key}});
    EXPECT_EQ(status, 400);
    ASSERT_TRUE(answer.is_string()) << answer.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with(no_access)) << answer.dump();
  }
  EXPECT_EQ(run->rufe("save_briefing_key", {{"source", "FMP"}, {"key", "abc"}}),
            std::pair(400, Json("unbekannte Quelle")));
  EXPECT_EQ(run->rufe("get_briefing_config"), std::pair(200, config(false, false, false, false)));
}

}  // namespace
}  // namespace korvex
