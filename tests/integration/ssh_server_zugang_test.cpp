// The stored server target (real Secret Service on a private bus, real
// SQLite settings) and the script runner that starts from it, against a real
// sshd on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "config/setup_flags.hpp"
#include "db/database.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/app_with_sshd.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/dispatch_call.hpp"

namespace korvex::server_zugang {
namespace {

using credential_store::read_credential;
using credential_store::write_credential;
using test::KeyringSession;
using test::SshdServer;
using test::TempDir;

// Checks how a server target gets into the keyring, how it is read back checked, and how the
// script runner uses it on a real sshd. The suite shares one application and one sshd, so settings
// rows and the key pair outlive a single test, while SetUp empties the keyring entries before each
// one. Tests write entries directly with store() or through save_server_zugang, then compare the
// stored values, the flags in app_settings or the output of a script. Expected refusals are built
// from the trimmed input, because that is what the messages quote.
const std::string kNoKey = "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.";

std::string host_refusal(const std::string& host) {
  return "„" + host + "“ ist keine Server-Adresse (z. B. 203.0.113.10).";
}
std::string user_refusal(const std::string& user) {
  return "„" + user + "“ ist kein Benutzername für den Server (meist root).";
}

// One application (data folder, database, key pair) and one sshd for the
// suite; the SSH port seam is read on every call, so suites share a process.
class StoredServerTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<test::AppWithSshd>();
    // The capture has to be in place before the seam is called, since the call matters here only
    // for the warning it logs. The text is kept in seam_log_ because the capture ends with this
    // function, while ScriptRunsOnTheStoredServer reads it later.
    test::LogCapture capture({ssh_eingebaut::kLogTarget});
    ssh_eingebaut::ssh_port_seam();
    seam_log_ = capture.text();
  }
  static void TearDownTestSuite() { env_.reset(); }
  // Only keyring entries are cleared; rows in app_settings stay as the previous test left them, so
  // a test that checks flags must set them itself.
  void SetUp() override { KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }

  static App& app() { return env_->app(); }
  static std::string flag(std::string_view key) {
    auto db = app().state()->db.lock();
    SQLite::Statement q((*db)->raw(), "SELECT value FROM app_settings WHERE key = ?1");
    q.bind(1, std::string(key));
    // A missing row and an empty value are different results: a forgotten flag reads as "", a flag
    // that was never written as "(keine Zeile)".
    return q.executeStep() ? q.getColumn(0).getString() : "(keine Zeile)";
  }
  static void store(const std::string& key, const std::optional<std::string>& value) {
    ASSERT_TRUE(test::AppWithSshd::store(key, value));
  }
  static std::optional<std::string> stored(const std::string& key) { return read_credential(key).value(); }

  static inline std::unique_ptr<test::AppWithSshd> env_;
  static inline std::string seam_log_;
};

TEST_F(StoredServerTarget, SavingTrimsChecksStoresAndForgetsWhatWasLearnt) {
  struct Case {
    std::string host, user;
    std::optional<std::string> error;  // none: stored as below
    std::string stored_host, stored_user;
  };
  // Trimming covers Unicode blanks too: U+00A0 before the host and U+3000 after the user
  // disappear. An empty user becomes root, but an empty host is refused. An IPv6 address is
  // accepted bare and refused in brackets, and "Admin" is refused even after trimming.
  for (const auto& c : std::vector<Case>{
           {" 203.0.113.10 ", "", std::nullopt, "203.0.113.10", "root"},
           {"\u00A0server.example.com\t", " deploy-user\u3000", std::nullopt, "server.example.com", "deploy-user"},
           {"2001:db8::1", "_svc", std::nullopt, "2001:db8::1", "_svc"},
           {" my server ", "root", host_refusal("my server"), "", ""},
           {"   ", "root", host_refusal(""), "", ""},
           {"[2001:db8::1]", "root", host_refusal("[2001:db8::1]"), "", ""},
           {"203.0.113.10", " Admin ", user_refusal("Admin"), "", ""},
       }) {
    // Every row starts from an old target with all three flags set, so a refused save can be seen
    // to change nothing and an accepted one to clear them.
    store("server_host", "alt.example.com");
    store("server_user", "alt");
    config::set_server_flags(app(), true, true);
    config::set_setting_flag(app(), config::kServerIpv4, true);

    auto saved = save_server_zugang(app(), c.host, c.user);
    if (c.error) {
      ASSERT_FALSE(saved) << c.host;
      EXPECT_EQ(saved.error(), *c.error);
      EXPECT_EQ(stored("server_host"), "alt.example.com") << c.host;  // nothing stored
      EXPECT_EQ(stored("server_user"), "alt");
      EXPECT_EQ(flag(config::kServerVerbunden), "ja");
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(stored("server_host"), c.stored_host);
    EXPECT_EQ(stored("server_user"), c.stored_user);
    // These flags describe the previous server, so a new target empties them. The rows remain,
    // with "" as their value.
    for (auto key : {config::kServerVerbunden, config::kServerVorbereitet, config::kServerIpv4})
      EXPECT_EQ(flag(key), "") << key;
  }
}

TEST_F(StoredServerTarget, SavingThroughThePagesCommand) {
  test::Call call("save_server_zugang", {{"host", " 203.0.113.7 "}, {"user", ""}});
  // The handler's result is not the return value here; it is collected with wait().
  ASSERT_TRUE(invoke_handler(app(), call.invocation));
  auto answer = call.wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->json;
  EXPECT_EQ(answer->json, "null");
  EXPECT_EQ(stored("server_host"), "203.0.113.7");
  EXPECT_EQ(stored("server_user"), "root");

  // An underscore is refused in a host, although a user such as "_svc" may begin with one.
  test::Call refused("save_server_zugang", {{"host", "my_server"}, {"user", "root"}});
  ASSERT_TRUE(invoke_handler(app(), refused.invocation));
  auto refusal = refused.wait();
  ASSERT_TRUE(refusal);
  EXPECT_FALSE(refusal->ok);
  EXPECT_EQ(refusal->error(), host_refusal("my_server"));
}

TEST_F(StoredServerTarget, TargetAndHostComeCheckedFromTheStore) {
  const std::string no_host(kKeineServerAdresse);
  struct Case {
    std::optional<std::string> host, user, base_url;
    std::string target;  // "user@host" or the error
    std::string validated_host;  // the host or the error
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, std::nullopt, no_host, no_host},
           {"  203.0.113.10 ", std::nullopt, std::nullopt, "root@203.0.113.10", "203.0.113.10"},
           {"   ", "deploy", "https://198.51.100.4:8443/bot1", "deploy@198.51.100.4", "198.51.100.4"},
           {std::nullopt, "  ", "198.51.100.4/bot1", "root@198.51.100.4", "198.51.100.4"},
           {std::nullopt, std::nullopt, "https://[2001:db8::1]:443/x", host_refusal("[2001:db8::1]"),
            host_refusal("[2001:db8::1]")},
           {"", "Admin", std::nullopt, no_host, no_host},  // a missing host before a bad user
           {"bad host", "Admin", std::nullopt, host_refusal("bad host"), host_refusal("bad host")},
           {"203.0.113.10", "Admin", std::nullopt, user_refusal("Admin"), "203.0.113.10"},
       }) {
    // All three entries are written for every row, so nothing from the row before can fill a gap.
    store("server_host", c.host);
    store("server_user", c.user);
    store("vps_base_url", c.base_url);
    auto target = server_target();
    // Success and failure are folded into one string, which lets a single column of the table hold
    // either.
    EXPECT_EQ(target ? target->user + "@" + target->host : target.error(), c.target);
    auto host = validated_server_host();
    EXPECT_EQ(host ? *host : host.error(), c.validated_host);
  }
}

TEST_F(StoredServerTarget, ScriptRunsOnTheStoredServer) {
  EXPECT_NE(seam_log_.find("warning"), std::string::npos) << seam_log_;
  EXPECT_NE(seam_log_.find("KORVEX_SSH_PORT"), std::string::npos) << seam_log_;

  // SetUp has emptied the keyring, so the target must be saved before a script can run. The user
  // saved here also serves the second run below.
  ASSERT_TRUE(save_server_zugang(app(), " 127.0.0.1 ", SshdServer::login_user()));
  auto out = ssh_eingebaut::run_server_script(app(), "echo \"$USER\"\nexit 4\n", 30);
  ASSERT_TRUE(out) << out.error() << "\n" << env_->sshd->log();
  // A script's own non-zero code is part of a successful run, not an error.
  EXPECT_EQ(out->exit_code, 4);
  EXPECT_EQ(out->stdout, SshdServer::login_user() + "\n");

  // The address of the bots stands in for a blank host.
  store("server_host", "  ");
  // Only the host is taken from this address; the script still reaches the suite's sshd, not port
  // 8443.
  store("vps_base_url", "https://127.0.0.1:8443/bot1");
  auto via_bots = ssh_eingebaut::run_server_script(app(), "echo über-bots", 30);
  ASSERT_TRUE(via_bots) << via_bots.error();
  EXPECT_EQ(via_bots->stdout, "über-bots\n");
}

TEST_F(StoredServerTarget, RunFailsBeforeSshWhenTargetOrKeyIsMissing) {
  struct Case {
    std::optional<std::string> host, user;
    std::string error;
  };
  // In the third row both values are bad and the host is the one named, so the order of the checks
  // is part of what is expected.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, std::string(kKeineServerAdresse)},
           {"", "Admin", std::string(kKeineServerAdresse)},
           {"my_server", "Admin", host_refusal("my_server")},
           {"127.0.0.1", "Admin", user_refusal("Admin")},
       }) {
    store("server_host", c.host);
    store("server_user", c.user);
    // Without this the bots' address could stand in for the missing host and the first two rows
    // would get past the check.
    store("vps_base_url", std::nullopt);
    auto out = ssh_eingebaut::run_server_script(app(), "true", 30);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }

  // A valid target, but this application has no key yet.
  store("server_host", "127.0.0.1");
  store("server_user", SshdServer::login_user());
  // The keyring is shared by the session, so the fresh application sees the valid target. Its own
  // data folder holds no key, which leaves the key as the only reason to fail.
  test::TestApp fresh;
  auto out = ssh_eingebaut::run_server_script(fresh.app, "true", 30);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kNoKey);
}

}  // namespace
}  // namespace korvex::server_zugang
