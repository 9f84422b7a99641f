// `abgleich_status` through the real dispatch path: the stored time read
// strictly, pairing from the stored sync key, a poisoned lock.
#include <gtest/gtest.h>

#include <string>

#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

// SetUpTestSuite runs before the first fixture object exists, so the keyring session is up when
// the member app is built. SetUp clears the entries only after that. Each test gets an app of its
// own, so a stored time or a poisoned lock does not reach the next one.
class AbgleichStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override { test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }

  // A missing answer is recorded as a failure and replaced by an empty one, so the caller can go
  // on without a crash.
  test::Answer call() {
    test::Call c("abgleich_status", nlohmann::json::object());
    EXPECT_TRUE(invoke_handler(app.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(test::Answer{});
  }
  void zuletzt(const std::string& text) {
    // The lock is released when this helper returns, before call() sends the command that needs
    // the database.
    auto db = app.app.state()->db.lock();
    ASSERT_TRUE(config::write_setting(**db, "abgleich_zuletzt", text));
  }

  test::TestApp app;
};

// The whole text must be one decimal number in the signed 64-bit range. 9223372036854775807 is the
// largest that passes, and one more gives null.
TEST_F(AbgleichStatus, StoredTimeIsReadAsAStrictSignedDecimal) {
  EXPECT_EQ(call().json, R"({"gekoppelt":false,"zuletzt":null})");  // never reconciled
  const std::pair<std::string, std::string> cases[] = {
      {"+123", "123"},
      {"-5", "-5"},
      {"1734430000000", "1734430000000"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"12.5", "null"},
      {"", "null"},
      {"abc", "null"},
      {"9223372036854775808", "null"},  // 2^63
      {"+-5", "null"},
      {"-", "null"},
      {" 12", "null"},
      {"12\n", "null"},
      {"1e3", "null"},
  };
  for (const auto& [text, json] : cases) {
    zuletzt(text);
    const auto answer = call();
    // Text that does not read still answers successfully, with null as the time.
    EXPECT_TRUE(answer.ok) << text;
    EXPECT_EQ(answer.json, R"({"gekoppelt":false,"zuletzt":)" + json + "}") << text;
  }
}

TEST_F(AbgleichStatus, PairedFollowsTheStoredKey) {
  zuletzt("7");
  ASSERT_TRUE(abgleich::abgleich_geheimnis_anlegen());
  EXPECT_EQ(call().json, R"({"gekoppelt":true,"zuletzt":7})");
  // An entry exists but does not load as a key, so its presence alone must not count as paired.
  // The time stays 7 through all three steps.
  ASSERT_TRUE(credential_store::write_credential("abgleich_geheimnis", "kein Schlüssel"));
  EXPECT_EQ(call().json, R"({"gekoppelt":false,"zuletzt":7})");
  ASSERT_TRUE(credential_store::delete_credential("abgleich_geheimnis"));
  EXPECT_EQ(call().json, R"({"gekoppelt":false,"zuletzt":7})");
}

TEST_F(AbgleichStatus, PoisonedLockAnswersItsText) {
  test::poison_db_lock(*app.app.state());
  const auto answer = call();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace korvex
