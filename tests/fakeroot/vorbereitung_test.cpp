// The shared steps at the start of the install and panel scripts, run in the
// throw-away server root: the prepared-server check refuses with its marker
// and code until both of its conditions hold; the system user is made once.
#include <gtest/gtest.h>
#include <pwd.h>

#include <string>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "support/fakeroot_server.hpp"

namespace korvex::server_skripte {
namespace {

class FakerootVorbereitung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootVorbereitung::server = nullptr;

TEST_F(FakerootVorbereitung, RefusesUntilEnvironmentAndIncludeAreThere) {
  const std::string check = "set -e\n" + vorbereitung_pruefen() + "echo FERTIG\n";
  const auto expect_refused = [&](const char* when) {
    const auto output = server->run(check);
    const auto marker = skript_marker::ausgang_lesen(output.stdout, output.exit_code);
    ASSERT_TRUE(marker) << when << ": " << output.exit_code << " " << output.stdout;
    EXPECT_EQ(marker->text, "NICHT_VORBEREITET") << when;
    EXPECT_EQ(output.exit_code, 4) << when;
    EXPECT_FALSE(skript_marker::hat_marker(output.stdout, skript_marker::kFertig)) << when;
  };
  expect_refused("bare server");

  auto step = server->run("set -e\npython3 -m venv /opt/korvex-bots/venv\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(step.stdout, step.exit_code)) << step.stderr;
  expect_refused("environment only");

  // The include in a site that is only available, not enabled, does not count.
  step = server->run("set -e\necho 'include /etc/nginx/korvex-bots.d/*.conf;' >/etc/nginx/sites-available/x\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(step.stdout, step.exit_code)) << step.stderr;
  expect_refused("include not enabled");

  step = server->run("set -e\nln -s /etc/nginx/sites-available/x /etc/nginx/sites-enabled/x\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(step.stdout, step.exit_code)) << step.stderr;
  const auto prepared = server->run(check);
  EXPECT_TRUE(skript_marker::fertig(prepared.stdout, prepared.exit_code)) << prepared.exit_code << prepared.stdout;

  // The environment's python is a link to the system's: replace the link, never touch its target.
  step = server->run("set -e\nrm /opt/korvex-bots/venv/bin/python\ntouch /opt/korvex-bots/venv/bin/python\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(step.stdout, step.exit_code)) << step.stderr;
  expect_refused("python not executable");
}

TEST_F(FakerootVorbereitung, TheSystemUserIsMadeOnceAndCannotLogIn) {
  const auto output = server->run("set -e\n" + benutzer_anlegen() + benutzer_anlegen() + "id -u korvex\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(output.stdout, output.exit_code)) << output.stderr;
  const passwd* korvex = ::getpwnam("korvex");
  ASSERT_NE(korvex, nullptr);
  EXPECT_LT(korvex->pw_uid, 1000u);  // a system account
  EXPECT_STREQ(korvex->pw_dir, "/opt/korvex-bots");
  EXPECT_STREQ(korvex->pw_shell, "/usr/sbin/nologin");
  EXPECT_NE(test::fakeroot_run({"getent", "group", "korvex"}).stdout_text, "");
}

}  // namespace
}  // namespace korvex::server_skripte
