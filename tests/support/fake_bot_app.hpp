#pragma once
// A test application with one bot row that points at a fake bot behind a
// self-signed certificate whose pin is already stored (as after a server
// preparation), and the control password in the private keyring.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

class FakeBotApp : public ::testing::Test {
 protected:
  // `url_suffix` is appended to the fake's address in the bot row.
  FakeBotApp(std::string secret, std::string url_suffix)
      : secret_(std::move(secret)), url_suffix_(std::move(url_suffix)) {}

  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    ASSERT_TRUE(credential_store::write_credential("vps_control_secret", secret_));
    made = maker.self_signed("bot");
    bot = std::make_unique<FakeBot>("bot-a", secret_, made.files);
    ASSERT_TRUE(vps_client::store_tls_pin(bot->base_url(), made.sha256));
    bot_id = add_bot("Alpha", bot->base_url() + url_suffix_);
  }

  std::int64_t add_bot(const std::string& name, const std::string& url) {
    auto db = app.app.state()->db.lock();
    auto& insert = (*db)->cached("INSERT INTO bot_instances (name, base_url) VALUES (?1, ?2)");
    insert.bind(1, name);
    insert.bind(2, url);
    insert.exec();
    insert.reset();
    return (*db)->raw().getLastInsertRowid();
  }

  std::string secret_;
  std::string url_suffix_;
  TempDir dir;
  CertificateMaker maker{dir.path()};
  MadeCertificate made;
  TestApp app;
  std::unique_ptr<FakeBot> bot;
  std::int64_t bot_id = 0;
};

}  // namespace korvex::test
