// The handheld manifest and its version test, against the fake update server.
#include <gtest/gtest.h>

#include "fakes/update_server_fake.hpp"
#include "modules/updater/android_manifest.hpp"
#include "modules/updater/update_status.hpp"
#include "platform/url_parts.hpp"

namespace korvex {
namespace {

using test::FakeReply;
using test::FakeUpdateServer;

TEST(IsNewerVersion, Table) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  const Case cases[] = {
      {"v0.4.20", "0.4.19", true},
      {" \t0.4.19\u00a0\n", "0.4.19", false},
      {"0.4.19.1", "0.4.19", true},
      {"0.4.19.0", "0.4.19", true},
      {"0.4.19", "0.4.19.0", false},
      {"vv1.0", "0.9", true},
      {"0.5-rc1", "0.4.19", false},
      {"V1.0", "0.4.19", false},
      {"0.4.+20", "0.4.19", true},
      {"0.4.++20", "0.4.19", false},
      {"0.4.99999999999999999999", "0.4.19", false},
      {"0.4.18446744073709551615", "0.4.19", true},
      {"0.4.19", "0.4.19", false},
      {"0.4.18", "0.4.19", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::is_newer_version(c.offered, c.running), c.newer) << c.offered << " / " << c.running;
}

// Each test gets its own server, so scripted replies and hit counts do not carry over. The port is
// known only at run time, which is why the manifests are put together from host() and origin() and
// not written as constants.
class AndroidManifestTest : public ::testing::Test {
 protected:
  updater::AndroidQuelle quelle() const { return {server_.base_url(), std::chrono::milliseconds(15'000)}; }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string origin() const { return "https://" + host() + "/"; }
  FakeUpdateServer server_;
};

TEST_F(AndroidManifestTest, ObjectAndArrayFormsAreRead) {
  // The unknown member extra is there to show that additional fields do not make the manifest
  // unreadable.
  server_.set_file(FakeUpdateServer::kAndroidPath,
                   R"({"version": "0.4.20", "url": ")" + origin() + R"(updates/app-b/korvex.apk", "notes": "Neu", "extra": 1})");
  auto stand = updater::fetch_android_manifest(quelle());
  ASSERT_TRUE(stand) << stand.error();
  // The result has two layers: the outer one says whether the fetch worked, the inner one whether
  // there is a manifest. Both have to be checked before the fields are read.
  ASSERT_TRUE(*stand);
  EXPECT_EQ((*stand)->version, "0.4.20");
  EXPECT_EQ((*stand)->url, origin() + "updates/app-b/korvex.apk");
  EXPECT_EQ((*stand)->notes, "Neu");

  // In the array form the fields are taken by position, version first and url second. The notes
  // may be left off the end and then read as absent.
  server_.set_file(FakeUpdateServer::kAndroidPath, R"(["0.4.21", ")" + origin() + R"(a.apk"])");
  stand = updater::fetch_android_manifest(quelle());
  ASSERT_TRUE(stand) << stand.error();
  ASSERT_TRUE(*stand);
  EXPECT_EQ((*stand)->version, "0.4.21");
  EXPECT_EQ((*stand)->notes, std::nullopt);

  server_.set_file(FakeUpdateServer::kAndroidPath, R"({"version": "0.4.20", "url": ")" + origin() + R"(a.apk", "notes": null})");
  stand = updater::fetch_android_manifest(quelle());
  ASSERT_TRUE(stand && *stand);
  EXPECT_EQ((*stand)->notes, std::nullopt);
}

TEST_F(AndroidManifestTest, NotFoundIsNoManifest) {
  // No file was set, so the server answers 404. That counts as a successful fetch with an empty
  // inner value, not as an error.
  auto stand = updater::fetch_android_manifest(quelle());
  ASSERT_TRUE(stand) << stand.error();
  EXPECT_FALSE(*stand);
  // One hit shows that a 404 is not asked for again.
  EXPECT_EQ(server_.hits(FakeUpdateServer::kAndroidPath), 1u);
}

TEST_F(AndroidManifestTest, FailureTexts) {
  struct Case {
    const char* what;
    FakeReply reply;
    std::string expected;  // the text's start
  };
  const std::vector<Case> cases = {
      {"url over http", FakeReply::json(R"({"version": "0.4.20", "url": "http://)" + host() + R"(/a.apk"})"),
       "Update-Adresse außerhalb von " + host() + "."},
      {"url on another host", FakeReply::json(R"({"version": "0.4.20", "url": "https://evil.example/a.apk"})"),
       "Update-Adresse außerhalb von " + host() + "."},
      {"url that is the origin cut short", FakeReply::json(R"({"version": "0.4.20", "url": "https://)" + host() + R"("})"),
       "Update-Adresse außerhalb von " + host() + "."},
      {"url in capitals", FakeReply::json(R"({"version": "0.4.20", "url": "HTTPS://)" + host() + R"(/a.apk"})"),
       "Update-Adresse außerhalb von " + host() + "."},
      {"a repeated key", FakeReply::json(R"({"version": "0.4.20", "version": "0.4.30", "url": "https://)" + host() + R"(/a"})"),
       "error decoding response body: duplicate field `version`"},
      {"no url", FakeReply::json(R"({"version": "0.4.20"})"), "error decoding response body: missing field `url`"},
      {"server error", FakeUpdateServer::server_error(), "HTTP status server error (500 Internal Server Error)"},
      {"forbidden", FakeReply::text(403, "no"), "HTTP status client error (403 Forbidden)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.script(FakeUpdateServer::kAndroidPath, c.reply);
    auto stand = updater::fetch_android_manifest(quelle());
    ASSERT_FALSE(stand);
    // Only the start is compared, because the text may go on with further detail after the
    // expected part.
    EXPECT_TRUE(stand.error().starts_with(c.expected)) << stand.error();
  }
}

TEST_F(AndroidManifestTest, ASilentServerRunsIntoTheTimeLimit) {
  server_.script(FakeUpdateServer::kAndroidPath, FakeUpdateServer::silence());
  auto q = quelle();
  // The limit is cut from 15 seconds to 300 milliseconds so that the test does not wait out the
  // normal time.
  q.limit = std::chrono::milliseconds(300);
  auto stand = updater::fetch_android_manifest(q);
  ASSERT_FALSE(stand);
  EXPECT_NE(stand.error().find("timed out"), std::string::npos) << stand.error();
}

TEST(AndroidQuelle, StandardAsksTheUpdateServer) {
  EXPECT_EQ(updater::AndroidQuelle::standard().limit, std::chrono::milliseconds(15'000));
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;

// Runs both commands on the same manifest. The check always answers with a JSON object and puts a
// failure into its offline and error fields, whereas the install call returns the failure as its
// error. Without a failure, install gives true for a newer version and false when there is nothing
// to install.
TEST(HandheldCommands, OutcomeTable) {
  test::FakeUpdateServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const updater::AndroidQuelle quelle{server.base_url(), std::chrono::milliseconds(15'000)};
  struct Case {
    const char* what;
    std::optional<std::string> manifest;  // none: 404
    std::string status;
    std::expected<bool, std::string> install;
  };
  const std::vector<Case> cases = {
      {"no manifest", std::nullopt,
       R"({"available":false,"version":null,"notes":null,"current_version":"0.4.19","offline":false,"error":null})", false},
      {"newer", R"({"version": "0.4.20", "url": "https://)" + host + R"(/a.apk", "notes": "Neu"})",
       R"({"available":true,"version":"0.4.20","notes":"Neu","current_version":"0.4.19","offline":false,"error":null})", true},
      {"the same", R"({"version": "0.4.19", "url": "https://)" + host + R"(/a.apk"})",
       R"({"available":false,"version":null,"notes":null,"current_version":"0.4.19","offline":false,"error":null})", false},
      {"foreign address", R"({"version": "0.4.20", "url": "https://evil.example/a.apk"})",
       R"({"available":false,"version":null,"notes":null,"current_version":"0.4.19","offline":true,"error":"Update-Adresse außerhalb von )" +
           host + R"(."})",
       std::unexpected("Update-Adresse außerhalb von " + host + ".")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A scripted reply has to last for both calls below. Removing the script brings back the 404
    // that stands for no manifest.
    if (c.manifest) server.script(test::FakeUpdateServer::kAndroidPath, test::FakeReply::json(*c.manifest));
    else server.unscript(test::FakeUpdateServer::kAndroidPath);
    Json status = updater::handheld_check_for_update(quelle);
    // The comparison is on the dumped text, so the order of the fields counts too. The running
    // version 0.4.19 is written into the expected texts and has to be changed there when the
    // application's version changes.
    EXPECT_EQ(status.dump(), c.status);
    EXPECT_EQ(updater::handheld_install_update(quelle), c.install);
  }
}

}  // namespace
}  // namespace korvex
