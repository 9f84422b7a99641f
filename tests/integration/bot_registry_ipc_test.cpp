// Adding a bot through the real binary's POST /ipc, with the real keyring and
// a fake bot met for the first time: the row as the page gets it, the
// activity entry, and the first contact's unauthenticated request.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>

#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "support/ipc_page.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

TEST(BotRegistryIpc, AddBotThroughThePage) {
  const auto& keyring = test::KeyringSession::shared();
  keyring.secret_tool({"clear", "service", "korvex-core-b"});
  test::TempDir tmp;
  test::CertificateMaker maker{tmp.path()};
  const auto made = maker.self_signed("bot");
  const std::string control = "steuer-ipc-geheim";
  test::FakeBot bot("trend-1", control, made.files);

  auto launch = test::KorvexLaunch{.data_dir = tmp / "data", .extra_args = {}, .env = keyring.environment()};
  fs::create_directories(launch.data_dir);
  test::KorvexProcess p(launch);
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto address = p.wait_for_address();
  ASSERT_TRUE(address);
  const test::IpcPage page(*address);
  ASSERT_EQ(page.call("save_vps_credentials", {{"baseUrl", bot.base_url()}, {"controlSecret", control},
                                               {"webhookSecret", nullptr}}).first,
            200);

  const auto [status, row] = page.call("add_bot", {{"name", ""}, {"baseUrl", " " + bot.base_url() + "/"}});
  ASSERT_EQ(status, 200) << row.dump();
  EXPECT_EQ(row.dump(), Json::parse(R"({"id":1,"name":"TREND-1","base_url":")" + bot.base_url() +
                                    R"(","symbol":null,"sort_order":0,"active":true,"account_id":null,)"
                                    R"("signal_symbol":null,"signal_timeframe":null})")
                            .dump());
  // First contact: the pin is taken from an answer without credentials (401), then the probe.
  const auto requests = bot.service().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].has_header("X-Control-Secret"));
  EXPECT_EQ(requests[1].header("X-Control-Secret"), control);

  const auto [configs_status, configs] = page.call("get_bot_configs");
  EXPECT_EQ(configs_status, 200);
  EXPECT_EQ(configs, Json::array({row}));
  EXPECT_EQ(p.terminate(), 0);

  SQLite::Database db((launch.data_dir / "korvex-core.db").string());
  EXPECT_EQ(db.execAndGet("SELECT message FROM activity_log WHERE category = 'bot'").getString(),
            R"(t:{"k":"bot_added","p":{"name":"TREND-1"}})");
}

}  // namespace
}  // namespace korvex
