// The access commands' effects on `claude_connected` and the activity log,
// in-process with a real Secret Service and the fake Anthropic, a poisoned
// database lock included.
#include <gtest/gtest.h>

#include "api/claude/claude_auth.hpp"
#include "db/activity_log.hpp"
#include "fakes/anthropic_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/setup/claude_zugang.hpp"
#include "app/logging.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

constexpr const char* kKey = "sk-ant-flagge-1";

class ClaudeZugang : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    fake.accept_key(kKey);
    endpoint.base_url = fake.base_url();
  }
  AppState& state() { return *app.app.state(); }
  std::vector<std::string> entries() {
    auto recent = db::get_recent_activity(state(), 50);
    EXPECT_TRUE(recent);
    std::vector<std::string> keys;
    for (const auto& e : *recent) keys.push_back(e.message);
    return keys;
  }

  test::TestApp app;
  test::FakeAnthropic fake;
  api::ClaudeEndpoint endpoint;
};

// Every line the commands' loggers write, down to trace, leaves the key out:
// a stored one, a refused one, and the removal.
TEST_F(ClaudeZugang, NoLogLineAtAnyLevelHoldsAKey) {
  test::LogCapture capture({api::kClaudeLogTarget, credential_store::kLogTarget, log::kLib, log::kDb},
                           spdlog::level::trace);
  ASSERT_TRUE(setup::save_api_key(app.app, state(), std::string(" ") + kKey + "\n", endpoint));
  ASSERT_TRUE(setup::save_api_key(app.app, state(), "sk-ant-falsch", endpoint));
  ASSERT_TRUE(setup::delete_api_key(app.app, state()));
  EXPECT_EQ(capture.text().find(kKey), std::string::npos) << capture.text();
  EXPECT_EQ(capture.text().find("sk-ant-falsch"), std::string::npos) << capture.text();
}

TEST_F(ClaudeZugang, FlagFollowsEachCommand) {
  auto saved = setup::save_api_key(app.app, state(), kKey, endpoint);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(*saved);
  EXPECT_TRUE(state().claude_connected->load());

  auto refused = setup::save_api_key(app.app, state(), "sk-ant-falsch", endpoint);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_FALSE(state().claude_connected->load()) << "a refused key clears the flag";
  EXPECT_EQ(credential_store::read_credential(api::kClaudeKeyCredential).value(), kKey);

  state().claude_connected->store(true);
  auto blank = setup::save_api_key(app.app, state(), "\n ", endpoint);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "kein Schlüssel eingegeben");
  EXPECT_TRUE(state().claude_connected->load()) << "a blank key changes nothing";

  ASSERT_TRUE(setup::delete_api_key(app.app, state()));
  EXPECT_FALSE(state().claude_connected->load());

  state().claude_connected->store(true);
  auto retired = setup::use_local_cli(state());
  ASSERT_FALSE(retired);
  EXPECT_FALSE(state().claude_connected->load()) << "cleared before it fails";

  state().claude_connected->store(true);
  ASSERT_FALSE(setup::start_claude_login());
  EXPECT_TRUE(state().claude_connected->load()) << "the login changes nothing";

  EXPECT_EQ(entries(), (std::vector<std::string>{R"(t:{"k":"api_key_deleted","p":{}})",
                                                 R"(t:{"k":"api_key_saved","p":{}})"}));
}

TEST_F(ClaudeZugang, PoisonedLockSkipsOnlyTheEntry) {
  test::poison_db_lock(state());
  auto saved = setup::save_api_key(app.app, state(), kKey, endpoint);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(*saved);
  EXPECT_EQ(credential_store::read_credential(api::kClaudeKeyCredential).value(), kKey);
  EXPECT_EQ(api::load_claude_auth(app.app).value(), api::ClaudeAuth::ApiKey);
  EXPECT_TRUE(setup::delete_api_key(app.app, state()));
  EXPECT_EQ(api::load_claude_auth(app.app).value(), std::nullopt);
  // Nothing was written: a fresh state on the same file sees no entry.
  auto fresh = app.fresh_state();
  EXPECT_EQ(db::get_recent_activity(*fresh, 50).value().size(), 0u);
}

TEST_F(ClaudeZugang, AStoreThatCannotBeWrittenRejects) {
  // auth.json as a folder: the store opens empty but cannot be written.
  std::filesystem::create_directories(app.dir / "auth.json");
  auto saved = setup::save_api_key(app.app, state(), kKey, endpoint);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(credential_store::read_credential(api::kClaudeKeyCredential).value(), kKey)
      << "the key written first stays";
  EXPECT_FALSE(state().claude_connected->load());
}

}  // namespace
}  // namespace korvex
