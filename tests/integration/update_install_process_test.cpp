// The real program installs a signed update: it checks, downloads, verifies,
// starts the installer and ends with code 0 at once, without the exit
// handler's checkpoint.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "browser_shell_session.hpp"
#include "fakes/update_server_fake.hpp"
#include "modules/updater/package_signature.hpp"
#include "support/eventually.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"
#include "support/update_signing.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Printed on stderr when the program ends in the ordinary way. The first test expects it to be
// missing, the second expects it to be there, so the missing line means something.
constexpr std::string_view kCheckpoint = "Datenbank übertragen";
constexpr const char* kPackagePath = "/updates/app-b/korvex-core-0.4.20.run";

// One signed release, the server that offers it and the key that signed it. Each test builds this
// before its process, so it is destroyed after the process and the server stays up for as long as
// the program may ask it.
struct Served {
  test::TempDir tmp;
  test::FakeUpdateServer updates;
  test::UpdateSigner signer;

  Served() {
    fs::create_directories(tmp / "tmp");
    // The package is a shell script that writes its own path into `installer-ran`. That file
    // therefore exists only once the script has been run; downloading it is not enough.
    const std::string package = "#!/bin/sh\necho \"$0\" > \"" + (tmp / "installer-ran").string() + "\"\n";
    updates.set_file(kPackagePath, package, "application/octet-stream");
    // The signature covers the exact bytes served above. Changing `package` after this point would
    // make the manifest describe another file.
    Json manifest{{"version", "0.4.20"},
                  {"notes", "Schneller."},
                  {"pub_date", "2026-12-17T09:30:00Z"},
                  {"platforms", {{"linux-x86_64", {{"url", updates.url_of(kPackagePath)}, {"signature", signer.sign(package)}}}}}};
    updates.set_file(test::FakeUpdateServer::kLatestPath, manifest.dump());
  }
  // TMPDIR points into the test's own directory, so the refusal tests can look there for anything
  // a refused download left behind.
  test::KorvexLaunch launch() {
    return {.data_dir = tmp / "daten",
            .env = {{"KORVEX_URL_UPDATES", updates.base_url()},
                    {"KORVEX_TESTHOOKS", "1"},
                    {"KORVEX_TEST_UPDATE_PUBKEY", signer.pubkey_base64()},
                    {"TMPDIR", (tmp / "tmp").string()}}};
  }
};

TEST(UpdateInstallProcess, SignedPackageRunsAndTheProgramEndsWithoutCheckpoint) {
  Served served;
  test::KorvexProcess p(served.launch());
  const auto session = test::BrowserSession::of(p);
  ASSERT_NE(session.port, 0);

  auto checked = session.post("/ipc/check_for_update", "{}");
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->status, 200) << checked->body;
  // `ordered_json` keeps the keys in the order received, so comparing the dumped text checks the
  // key order as well as the values.
  EXPECT_EQ(Json::parse(checked->body).dump(),
            R"({"available":true,"version":"0.4.20","notes":"Schneller.","current_version":"0.4.19","offline":false,"error":null})");
  auto endpoint = session.post("/ipc/update_endpoint", "{}");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(Json::parse(endpoint->body), served.updates.url_of(test::FakeUpdateServer::kLatestPath));

  // The program ends inside the call, so no answer comes.
  auto installed = session.post("/ipc/install_update", "{}");
  // A missing answer makes the condition false and the streamed message is then never evaluated.
  // `installed->body` is read only when an answer with status 200 did arrive.
  EXPECT_FALSE(installed && installed->status == 200) << installed->body;
  EXPECT_EQ(p.wait_exit(), 0);
  // The installer is a process of its own and may write its file only after the program has ended,
  // so this waits where a single look could come too early.
  EXPECT_TRUE(test::eventually([&] { return fs::exists(served.tmp / "installer-ran"); }));
  EXPECT_EQ(p.stderr_text().find(kCheckpoint), std::string::npos) << p.stderr_text();
  EXPECT_EQ(served.updates.hits(kPackagePath), 1u);
}

TEST(UpdateInstallProcess, AnOrdinaryEndCheckpointsAndARefusedPackageStartsNothing) {
  Served served;
  // Another key's signature: the package is refused, nothing is written.
  test::UpdateSigner other;
  auto launch = served.launch();
  // The manifest stays signed by `served.signer` while the program is told to trust `other`.
  // Download and manifest are in order, and only the signature check can refuse the package.
  for (auto& [name, value] : launch.env)
    if (name == "KORVEX_TEST_UPDATE_PUBKEY") value = other.pubkey_base64();
  test::KorvexProcess p(launch);
  const auto session = test::BrowserSession::of(p);
  auto installed = session.post("/ipc/install_update", "{}");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->status, 400) << installed->body;
  EXPECT_EQ(Json::parse(installed->body), "Signature verification failed: the package does not match its signature");
  EXPECT_TRUE(fs::is_empty(served.tmp / "tmp"));
  // Ending the process comes before reading stderr, because the checkpoint line is written on the
  // way out.
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_NE(p.stderr_text().find(kCheckpoint), std::string::npos) << p.stderr_text();
  EXPECT_FALSE(fs::exists(served.tmp / "installer-ran"));
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The test key counts only with KORVEX_TESTHOOKS=1 and only in its full
// length; otherwise the build's own key decides, and it knows no test package.
TEST(UpdateInstallProcess, TheTestKeyActsOnlyUnderTheTestSwitch) {
  // `hooks` says whether KORVEX_TESTHOOKS stays set; `cut_key` says whether the test key loses its
  // last character.
  struct Case {
    const char* what;
    bool hooks;
    bool cut_key;
  };
  for (const Case c : {Case{"without the switch", false, false}, Case{"a key one character short", true, true}}) {
    SCOPED_TRACE(c.what);
    Served served;
    auto launch = served.launch();
    // In the first case this removes the switch and leaves the complete key in place. In the
    // second case nothing is removed, and the loop below shortens the key instead.
    std::erase_if(launch.env, [&](const auto& entry) { return !c.hooks && entry.first == "KORVEX_TESTHOOKS"; });
    for (auto& [name, value] : launch.env)
      if (c.cut_key && name == "KORVEX_TEST_UPDATE_PUBKEY") value.pop_back();
    test::KorvexProcess p(launch);
    const auto session = test::BrowserSession::of(p);
    auto installed = session.post("/ipc/install_update", "{}");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->status, 400) << installed->body;
    const auto text = Json::parse(installed->body).get<std::string>();
    EXPECT_TRUE(text.starts_with("the public key is not valid base64")) << text;
    // Not the fault the test key itself would give: the build's key was read.
    std::string key = served.signer.pubkey_base64();
    // Shortened exactly as in the launch environment, so `own` is the result the test key handed
    // to the program would give.
    if (c.cut_key) key.pop_back();
    const auto own = updater::verify_package("x", served.signer.sign("x"), key);
    // With the complete key the check can succeed and there is no error to read, hence the empty
    // text. With the cut key the two error texts are compared, and equal texts would mean that the
    // program had used the test key.
    EXPECT_NE(text, own ? std::string() : own.error());
    EXPECT_TRUE(fs::is_empty(served.tmp / "tmp"));
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_FALSE(fs::exists(served.tmp / "installer-ran"));
  }
}

}  // namespace
}  // namespace korvex
