// The real binary serves the market offer and the coin logos from the
// addresses its seams name: the update server and the web app, both fakes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "browser_shell_session.hpp"
#include "fakes/hyperliquid_app_fake.hpp"
#include "fakes/update_server_fake.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;

// Runs the program with both service addresses set to local fakes and talks to it only through
// POST /ipc. The proof comes from three sides: the replies, the fakes' hit counters, and the files
// under the data folder. The offer and the HYPE logo are requested twice, so a counter that still
// says 1 shows that the second reply needed no new request. The fakes are declared before the
// process and so outlive it.
TEST(MarktLogoProcess, CommandsUseTheSeamsAndTheDataFolder) {
  test::FakeUpdateServer updates;
  test::FakeHyperliquidApp web_app;
  test::TempDir tmp;
  test::KorvexProcess p({.data_dir = tmp / "daten",
                         .env = {{"KORVEX_URL_UPDATES", updates.base_url()},
                                 {"KORVEX_URL_HYPERLIQUID_APP", web_app.base_url()}}});
  // All requests below go through this session, so a port of 0 ends the test here.
  const auto session = test::BrowserSession::of(p);
  ASSERT_NE(session.port, 0);

  for (int round = 0; round < 2; ++round) {
    auto reply = session.post("/ipc/markt_angebot", R"({"symbol": "COMEX:GC1!"})");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const auto answer = Json::parse(reply->body);
    EXPECT_EQ(answer["basis"], "XAU");
    EXPECT_EQ(answer["boersen"].size(), 10u);
    EXPECT_EQ(answer["boersen"][0]["symbol"], "XAU");  // binance lists the base itself
    EXPECT_EQ(answer["boersen"][3]["symbol"], "XAUT");  // okx only under an alias
  }
  EXPECT_EQ(updates.maerkte_hits(), 1u);  // the second call came from memory

  auto refused = session.post("/ipc/markt_angebot", R"({"symbol": "BTC/USDT"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // The refusal's body is itself a JSON string, so it is parsed before the comparison.
  EXPECT_EQ(Json::parse(refused->body), "Kein gültiges Symbol angegeben.");

  for (int round = 0; round < 2; ++round) {
    // The blanks around the coin must be gone before the request and the file name are built: the
    // hit counts for HYPE and the file is HYPE.svg.
    auto reply = session.post("/ipc/muenz_logo", R"({"coin": " HYPE "})");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(Json::parse(reply->body), test::FakeHyperliquidApp::logo_of("HYPE"));
  }
  EXPECT_EQ(web_app.coin_hits("HYPE"), 1u);
  std::ifstream file(tmp / "daten" / "logos" / "HYPE.svg", std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), test::FakeHyperliquidApp::logo_of("HYPE"));

  auto none = session.post("/ipc/muenz_logo", R"({"coin": "DOGE"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  // A coin without a logo is a normal answer, status 200 with JSON null, and it leaves a marker
  // file behind.
  EXPECT_EQ(none->body, "null");
  EXPECT_TRUE(std::filesystem::exists(tmp / "daten" / "logos" / "DOGE.fehlt"));
  EXPECT_EQ(p.terminate(), 0);
}

}  // namespace
}  // namespace korvex
