#pragma once
// A test application with a stepped monotonic clock, the control password in
// the private keyring, and one fake bot whose port serves any number of bot
// slugs behind a self-signed certificate whose pin is already stored. The
// registry starts empty.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

class BotFleetApp : public ::testing::Test {
 protected:
  static constexpr const char* kSecret = "steuer-flotte-1";

  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    ASSERT_TRUE(credential_store::write_credential("vps_control_secret", kSecret));
    made = maker.self_signed("flotte");
    fleet = std::make_unique<FakeBot>("bot-a", kSecret, made.files);
    ASSERT_TRUE(vps_client::store_tls_pin(fleet->base_url(), made.sha256));
  }

  AppState& state() { return *app.app.state(); }

  // A command through the real dispatch path.
  Answer call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    Call c(command, std::move(payload));
    EXPECT_TRUE(invoke_handler(app.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(Answer{});
  }

  // Runs `sql` on the application's connection.
  void exec(const std::string& sql) {
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
  std::int64_t count(const std::string& sql) {
    auto db = state().db.lock();
    return (*db)->raw().execAndGet(sql).getInt64();
  }
  // (key, parameters) of the activity entries of category "bot", oldest first.
  std::vector<std::pair<std::string, nlohmann::json>> bot_activity() {
    std::vector<std::pair<std::string, nlohmann::json>> found;
    auto db = state().db.lock();
    SQLite::Statement query((*db)->raw(), "SELECT message FROM activity_log WHERE category = 'bot' ORDER BY id");
    while (query.executeStep()) {
      const auto message = nlohmann::json::parse(query.getColumn(0).getString().substr(2));
      found.emplace_back(message["k"].get<std::string>(), message["p"]);
    }
    return found;
  }

  TempDir dir;
  CertificateMaker maker{dir.path()};
  MadeCertificate made;
  SteppedClock clock;
  TestApp app{clock.clock()};
  std::unique_ptr<FakeBot> fleet;
};

}  // namespace korvex::test
