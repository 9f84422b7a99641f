// The updater against a fake update server on loopback: the check's outcome
// table, the download, the signature refusals and the install step.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/update_server_fake.hpp"
#include "modules/updater/update_status.hpp"
#include "platform/base64.hpp"
#include "platform/service_urls.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/update_signing.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeReply;
using test::FakeUpdateServer;
namespace fs = std::filesystem;

// The fixture registers the package under this path and the manifests build their download address
// from it, so both must use the same constant.
constexpr const char* kPackagePath = "/updates/app-b/korvex-core-0.4.20-linux-x86_64.run";

// Builds the release description the server hands out. Notes and pub_date are left out entirely
// when not given, rather than written as null, so tests can tell a missing member from a bad one.
std::string manifest(const std::string& version, const Json& platforms, std::optional<std::string> notes = {},
                     std::optional<std::string> pub_date = {}) {
  Json m;
  m["version"] = version;
  if (notes) m["notes"] = *notes;
  if (pub_date) m["pub_date"] = *pub_date;
  m["platforms"] = platforms;
  return m.dump();
}

// Collects what the recorded install steps were asked to do, so a test can prove that a refused
// package started no process.
struct InstallRecord {
  std::vector<platform::ProcessRequest> started;
  int ended = 0;
};

// Holds one fake server, one signing key and one package per test. A test first publishes a
// manifest, through offer or set_file, then runs the check or the install with config and
// recording_steps, and finally looks at the server's requests, the install folder and the record.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    // The package is a working shell script that creates a mark file in the temporary folder. Most
    // tests only compare its bytes, but one really runs it and waits for the mark.
    package_ = "#!/bin/sh\necho installed > \"" + (tmp_ / "mark").string() + "\"\n";
    server_.set_file(kPackagePath, package_, "application/octet-stream");
  }

  // Points the updater at the fake server with the matching public key. Passing no target makes
  // the updater search its own fallback platforms, which changes the outcome when none is listed.
  updater::UpdaterConfig config(std::optional<std::string> target = std::string(updater::kPlatformKey)) const {
    return updater::UpdaterConfig{{server_.url_of(FakeUpdateServer::kLatestPath)}, signer_.pubkey_base64(), target};
  }
  Json entry(const std::string& signature) const {
    return Json{{"url", server_.url_of(kPackagePath)}, {"signature", signature}};
  }
  // Publishes a valid release for this platform, signed over the current package bytes. The
  // package itself is already on the server from the constructor, so a test needs nothing more for
  // a successful install.
  void offer(const std::string& version, std::optional<std::string> notes = {}) {
    server_.set_file(FakeUpdateServer::kLatestPath,
                     manifest(version, Json{{"linux-x86_64", entry(signer_.sign(package_))}}, notes,
                              "2026-12-17T09:30:00Z"));
  }
  // Replaces the two steps that would act on the test process: start only notes the request and
  // reports success, and end_process counts instead of exiting. The lambdas hold a pointer to the
  // fixture, so the steps must not outlive it.
  updater::InstallSteps recording_steps() {
    updater::InstallSteps steps;
    steps.temp_root = install_root();
    steps.start = [this](const platform::ProcessRequest& request) -> std::expected<void, std::string> {
      record_.started.push_back(request);
      return {};
    };
    steps.end_process = [this] { ++record_.ended; };
    return steps;
  }
  // Creates the folder on first use and leaves an existing one alone. It lies inside the test's
  // temporary folder, so whatever an install leaves behind stays within it.
  fs::path install_root() const {
    fs::create_directories(tmp_ / "tmp");
    return tmp_ / "tmp";
  }
  // The folder must exist by now, or is_empty throws. Building the steps with recording_steps
  // creates it.
  bool install_root_empty() const { return fs::is_empty(tmp_ / "tmp"); }

  test::TempDir tmp_;
  FakeUpdateServer server_;
  test::UpdateSigner signer_;
  std::string package_;
  InstallRecord record_;
};

TEST_F(UpdaterTest, NewerVersionIsOfferedWithItsNotesAndTheUpdatersHeaders) {
  offer("0.4.20", "Schneller.");
  const auto status = updater::check_for_update(config());
  Json answer = status;
  // The whole text is compared, which also fixes the order of the members and that error is
  // written as null instead of being left out.
  EXPECT_EQ(answer.dump(),
            R"({"available":true,"version":"0.4.20","notes":"Schneller.","current_version":"0.4.19","offline":false,"error":null})");
  const auto requests = server_.requests();
  // A check alone asks for the manifest and does not fetch the package.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "korvex-core-updater/0.4.19");
}

TEST_F(UpdaterTest, NewerWithoutNotesHasNullNotes) {
  // The leading v is accepted and dropped, so the version comes back as 0.4.20.
  offer("v0.4.20");
  const auto status = updater::check_for_update(config());
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.version, "0.4.20");
  EXPECT_EQ(status.notes, std::nullopt);
}

// Describes a case where the check quietly finds nothing. With target false the updater gets no
// platform name and falls back to its own list.
struct NoUpdateCase {
  const char* what;
  std::function<void(FakeUpdateServer&, const std::string& entry_json)> serve;
  bool target = true;
  std::string install_error;  // empty: install answers false
};

TEST_F(UpdaterTest, NoUpdateOutcomes) {
  // The check gives the same answer for all these rows, and only the install tells them apart. It
  // returns false for 204 and for versions that are not newer, but fails with a text for 404, 500
  // and a missing fallback platform. The 404 row sets nothing up, since a fresh server has no
  // manifest.
  const std::vector<NoUpdateCase> cases = {
      {"204", [](FakeUpdateServer& s, const std::string&) { s.script(FakeUpdateServer::kLatestPath, FakeReply::text(204, "")); }},
      {"404", [](FakeUpdateServer&, const std::string&) {}, true, "Could not fetch a valid release JSON from the remote"},
      {"500", [](FakeUpdateServer& s, const std::string&) { s.script(FakeUpdateServer::kLatestPath, FakeUpdateServer::server_error()); },
       true, "Could not fetch a valid release JSON from the remote"},
      {"same version",
       [](FakeUpdateServer& s, const std::string& e) {
         // Equal to the running version 0.4.19, so there is nothing newer.
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.19", Json{{"linux-x86_64", Json::parse(e)}}));
       }},
      {"older version",
       [](FakeUpdateServer& s, const std::string& e) {
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.18", Json{{"linux-x86_64", Json::parse(e)}}));
       }},
      {"a pre-release of the running version",
       [](FakeUpdateServer& s, const std::string& e) {
         // A pre-release ranks below its release, so 0.4.19-rc.1 is older than the running 0.4.19.
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.19-rc.1", Json{{"linux-x86_64", Json::parse(e)}}));
       }},
      {"none of the fallbacks",
       [](FakeUpdateServer& s, const std::string& e) {
         // The version is newer, but only another platform is listed. Because this row names no
         // target, the check stays quiet; with a target the same manifest counts as offline, as
         // the next test shows.
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.20", Json{{"darwin-aarch64", Json::parse(e)}}));
       },
       false, "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
  };
  const std::string e = entry(signer_.sign(package_)).dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each row keeps a scripted reply or manifest from reaching the next one. The
    // configuration comes from the fixture, so its endpoint has to be moved to this server.
    FakeUpdateServer server;
    c.serve(server, e);
    auto cfg = c.target ? config() : config(std::nullopt);
    cfg.endpoints = {server.url_of(FakeUpdateServer::kLatestPath)};
    Json answer = updater::check_for_update(cfg);
    EXPECT_EQ(answer.dump(),
              R"({"available":false,"version":null,"notes":null,"current_version":"0.4.19","offline":false,"error":null})");
    auto installed = updater::install_update(cfg, recording_steps());
    if (c.install_error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_FALSE(*installed);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), c.install_error);
    }
    // The record is shared by all rows, so it has to be empty after every one of them.
    EXPECT_TRUE(record_.started.empty());
  }
}

// The callback both prepares the server and returns the text to expect. When whole_text is false
// only the beginning is compared, because the rest describes the parser's detail.
struct OfflineCase {
  const char* what;
  std::function<std::string(FakeUpdateServer&, const std::string& entry_json)> serve;  // answers the expected text's start
  bool whole_text = true;
};

TEST_F(UpdaterTest, OfflineOutcomesCarryTheFailureText) {
  const std::vector<OfflineCase> cases = {
      {"this platform missing",
       [](FakeUpdateServer& s, const std::string& e) {
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.20", Json{{"darwin-aarch64", Json::parse(e)}}));
         return std::string("the platform `linux-x86_64` was not found in the response `platforms` object");
       }},
      {"this platform missing from an older release too",
       [](FakeUpdateServer& s, const std::string& e) {
         // Version 0.4.1 is older than the running one and would otherwise mean no update. The
         // missing platform is still reported, so a manifest without this platform is an error
         // whatever its version.
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.1", Json{{"windows-x86_64", Json::parse(e)}}));
         return std::string("the platform `linux-x86_64` was not found in the response `platforms` object");
       }},
      {"an unreadable pub_date",
       [](FakeUpdateServer& s, const std::string& e) {
         // Day first and without a time zone, which is not the form the manifest's dates use.
         s.set_file(FakeUpdateServer::kLatestPath,
                    manifest("0.4.20", Json{{"linux-x86_64", Json::parse(e)}}, std::nullopt, "17.12.2026 09:30"));
         return std::string("invalid value for `pub_date`: ");
       },
       false},
      {"a pub_date on the 30th of February",
       [](FakeUpdateServer& s, const std::string& e) {
         // The form is right but the day does not exist, so the date is checked against the
         // calendar and not just for its shape.
         s.set_file(FakeUpdateServer::kLatestPath,
                    manifest("0.4.20", Json{{"linux-x86_64", Json::parse(e)}}, std::nullopt, "2026-02-30T00:00:00Z"));
         return std::string("invalid value for `pub_date`: the 'day' component was not in range");
       }},
      {"neither platforms nor url",
       [](FakeUpdateServer& s, const std::string&) {
         // With neither a platforms object nor an address, the missing url is what gets named.
         s.set_file(FakeUpdateServer::kLatestPath, R"({"version": "0.4.20", "signature": "x"})");
         return std::string("the `url` field was not set on the updater response");
       }},
      {"url without signature",
       [](FakeUpdateServer& s, const std::string&) {
         s.set_file(FakeUpdateServer::kLatestPath, R"({"version": "0.4.20", "url": "https://a.example/p"})");
         return std::string("the `signature` field was not set on the updater response");
       }},
      {"a repeated member",
       [](FakeUpdateServer& s, const std::string&) {
         // Many JSON readers would let the last value win and offer 9.9.9. Here the repetition
         // refuses the manifest.
         s.set_file(FakeUpdateServer::kLatestPath, R"({"version": "0.4.20", "version": "9.9.9", "url": "u", "signature": "s"})");
         return std::string("duplicate field `version`");
       }},
      {"a version that is none",
       [](FakeUpdateServer& s, const std::string& e) {
         // Two parts are not enough: a version needs major, minor and patch, so the text ends too
         // early.
         s.set_file(FakeUpdateServer::kLatestPath, manifest("0.4", Json{{"linux-x86_64", Json::parse(e)}}));
         return std::string("unexpected end of input while parsing version number");
       }},
  };
  const std::string e = entry(signer_.sign(package_)).dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUpdateServer server;
    // This call has to come before the check, since it also puts the manifest on the server.
    const std::string expected = c.serve(server, e);
    auto cfg = config();
    cfg.endpoints = {server.url_of(FakeUpdateServer::kLatestPath)};
    const auto status = updater::check_for_update(cfg);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_TRUE(status.offline);
    ASSERT_TRUE(status.error);
    if (c.whole_text) EXPECT_EQ(*status.error, expected);
    else EXPECT_TRUE(status.error->starts_with(expected)) << *status.error;
    auto installed = updater::install_update(cfg, recording_steps());
    ASSERT_FALSE(installed);
    // The install makes its own check first, so it must fail with the same words the status
    // showed.
    EXPECT_EQ(installed.error(), *status.error);
  }
}

TEST_F(UpdaterTest, SingleTopLevelPackageIsTakenForAnyPlatform) {
  // Without a platforms object the single url and signature at the top apply, and the configured
  // target is not looked up.
  Json m{{"version", "0.4.20"}, {"url", server_.url_of(kPackagePath)}, {"signature", signer_.sign(package_)}};
  server_.set_file(FakeUpdateServer::kLatestPath, m.dump());
  auto installed = updater::install_update(config(), recording_steps());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(*installed);
}

TEST_F(UpdaterTest, UnreachableServerIsOfflineAndTheInstallRejects) {
  std::string address;
  {
    // The fake lives only inside this block. Its address is kept and used after it is gone, so the
    // connection itself fails rather than an HTTP reply being refused.
    FakeUpdateServer gone;
    address = gone.url_of(FakeUpdateServer::kLatestPath);
  }
  auto cfg = config();
  cfg.endpoints = {address};
  const auto status = updater::check_for_update(cfg);
  EXPECT_TRUE(status.offline);
  ASSERT_TRUE(status.error);
  // The first letter is left out so that both Connect and connect match.
  EXPECT_NE(status.error->find("onnect"), std::string::npos) << *status.error;
  EXPECT_EQ(status.error->find(address), std::string::npos) << "no address in the text";
  auto installed = updater::install_update(cfg, recording_steps());
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("onnect"), std::string::npos) << installed.error();
}

TEST_F(UpdaterTest, UnusableConfigurationIsOffline) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string error;
  };
  // An empty list has its own message. Plain http is refused for a host name and for a private
  // network address alike, and ftp is refused even on loopback.
  const std::vector<Case> cases = {
      {{}, "Updater does not have any endpoints set."},
      {{"http://updates.example/updates/app-b/latest.json"},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{"http://10.0.0.1:8080/updates/app-b/latest.json"},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{"ftp://127.0.0.1/latest.json"}, "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    auto cfg = config();
    cfg.endpoints = c.endpoints;
    const auto status = updater::check_for_update(cfg);
    EXPECT_TRUE(status.offline);
    EXPECT_EQ(status.error, c.error);
    auto installed = updater::install_update(cfg, recording_steps());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
  }
  // The configuration is judged before any request goes out, so the fixture's server must have
  // seen nothing.
  EXPECT_EQ(server_.total_hits(), 0u);
}

TEST_F(UpdaterTest, PackageDownloadRefusedWithTheBackquotedStatus) {
  offer("0.4.20");
  // The scripted reply takes precedence over the package the constructor put under this path. The
  // manifest still loads, so the failure belongs to the download alone.
  server_.script(kPackagePath, FakeReply::text(403, "<html>403</html>", "text/html"));
  auto installed = updater::install_update(config(), recording_steps());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "`Download request failed with status: 403 Forbidden`");
  // A refused download must leave neither a file nor an empty folder behind.
  EXPECT_TRUE(install_root_empty());
  EXPECT_TRUE(record_.started.empty());
}

TEST_F(UpdaterTest, RightPackageIsWrittenPrivatelyStartedAndTheProcessEnded) {
  offer("0.4.20");
  auto installed = updater::install_update(config(), recording_steps());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(*installed);
  ASSERT_EQ(record_.started.size(), 1u);
  // On success the process is ended exactly once, after the installer was handed over.
  EXPECT_EQ(record_.ended, 1);
  const fs::path program = record_.started[0].argv.at(0);
  ASSERT_EQ(record_.started[0].argv.size(), 1u);
  // The program sits in a folder of its own directly under the temporary root, hence two steps up.
  EXPECT_EQ(program.parent_path().parent_path(), install_root());
  struct stat folder{}, file{};
  ASSERT_EQ(::stat(program.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(program.c_str(), &file), 0);
  // The mask drops the file type but keeps the special bits, so 0700 means no access for group or
  // others and no setuid, setgid or sticky bit. The file needs the execute bit to be started at
  // all.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  std::ifstream in(program, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // Byte for byte the served package, so nothing was converted or cut on the way to the disk.
  EXPECT_EQ(content.str(), package_);
  // The download asked for the package as bytes, with the updater's name.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);  // the install's own check, then the package
  EXPECT_EQ(requests[1].path, kPackagePath);
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].header("User-Agent"), "korvex-core-updater/0.4.19");
}

TEST_F(UpdaterTest, TheInstallerReallyRuns) {
  offer("0.4.20");
  auto steps = recording_steps();
  // Only the start is real. The end step stays the recording one, because really ending the
  // process would stop the test run.
  steps.start = updater::InstallSteps{}.start;  // the real detached start
  auto installed = updater::install_update(config(), steps);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(record_.ended, 1);
  // The script runs on its own after install_update has returned, so the mark may appear a little
  // later and has to be waited for.
  EXPECT_TRUE(test::eventually([&] { return fs::exists(tmp_ / "mark"); }));
}

TEST_F(UpdaterTest, EveryRefusedSignatureWritesAndStartsNothing) {
  // A second, independent key: its signatures are well formed but do not fit the public key in the
  // configuration.
  test::UpdateSigner other;
  std::string flipped = signer_.sign_raw(package_);
  // Flips one bit of byte 17 and leaves the length at 64, so the signature passes the length check
  // and fails only in the verification.
  flipped[17] = static_cast<char>(flipped[17] ^ 0x04);
  std::string changed_package = package_;
  // Index 3 is the b of /bin; flipping its lowest bit turns it into c. The package keeps its
  // length, so only the signature can reveal the change.
  changed_package[3] = static_cast<char>(changed_package[3] ^ 0x01);
  struct Case {
    const char* what;
    std::string signature;
    std::string served;  // the package bytes the server sends
    std::string error;
  };
  const std::string mismatch = "Signature verification failed: the package does not match its signature";
  // Refusals come in three stages. Text that is not Base64 is reported with the symbol's code and
  // place: 32 is the blank at offset 3 in "not base64!". Next comes the length, where 63 and 65
  // bytes are refused. Only a signature of 64 bytes reaches the verification, which has one
  // message for a changed package, a changed signature and a foreign key.
  const std::vector<Case> cases = {
      {"one changed byte in the package", signer_.sign(package_), changed_package, mismatch},
      {"one changed bit in the signature", platform::base64::encode(flipped), package_, mismatch},
      {"another key's signature", other.sign(package_), package_, mismatch},
      {"a signature that is not Base64", "not base64!", package_,
       "The signature could not be decoded, please check if it is a valid base64 string: Invalid symbol 32, offset 3."},
      {"a signature of 63 bytes", platform::base64::encode(signer_.sign_raw(package_).substr(0, 63)), package_,
       "The signature is 63 bytes long, expected 64"},
      {"a signature of 65 bytes", platform::base64::encode(signer_.sign_raw(package_) + "x"), package_,
       "The signature is 65 bytes long, expected 64"},
      {"an empty signature", "", package_, "The signature is 0 bytes long, expected 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.set_file(kPackagePath, c.served, "application/octet-stream");
    // Written by hand instead of through offer, which would always publish a correct signature for
    // the package.
    server_.set_file(FakeUpdateServer::kLatestPath, manifest("0.4.20", Json{{"linux-x86_64", entry(c.signature)}}));
    auto installed = updater::install_update(config(), recording_steps());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    // Checked after every row, since the folder is shared and a leftover from one row would show
    // up in the next.
    EXPECT_TRUE(install_root_empty());
    EXPECT_TRUE(record_.started.empty());
    EXPECT_EQ(record_.ended, 0);
  }
}

TEST_F(UpdaterTest, KeyOfAnotherTypeIsRefused) {
  // An RSA public key in the same form is not an Ed25519 key.
  EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  ASSERT_NE(rsa, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_PUBKEY(bio, rsa), 1);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer and the text has no terminating zero. It has to be
  // read with this size and encoded before BIO_free releases it.
  const long size = BIO_get_mem_data(bio, &data);
  const std::string pubkey = platform::base64::encode(std::string_view(data, static_cast<std::size_t>(size)));
  BIO_free(bio);
  EVP_PKEY_free(rsa);
  offer("0.4.20");
  auto cfg = config();
  // Only the public key is exchanged. The manifest and the package stay valid, so the refusal
  // comes from the key's type.
  cfg.pubkey = pubkey;
  auto installed = updater::install_update(cfg, recording_steps());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the public key is not an Ed25519 key");
  EXPECT_TRUE(record_.started.empty());
}

TEST(UpdaterCommands, CurrentVersionAndEndpoint) {
  EXPECT_EQ(updater::current_version(), "0.4.19");
  // An empty configuration has no endpoint, so the check cannot succeed, yet the status still
  // names the running version.
  EXPECT_EQ(updater::check_for_update({}).current_version, "0.4.19");
  const auto settings = updater::plugin_settings();
  EXPECT_TRUE(updater::update_endpoint(settings).ends_with("/updates/app-b/latest.json"));
  // With several endpoints the first one is shown. The section must hold exactly two members, so
  // an addition to the settings has to be reflected here.
  EXPECT_EQ(updater::update_endpoint(settings), settings["updater"]["endpoints"][0]);
  EXPECT_EQ(settings["updater"].size(), 2u);
  // A dash stands in whenever there is no first endpoint to show: an empty list, a missing section
  // or member, a plain text instead of a list, or a number as the first element. None of these
  // shapes may throw.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"updater", {{"endpoints", Json::array()}, {"pubkey", "k"}}}}, "—"},
      {Json::object(), "—"},
      {Json{{"updater", {{"pubkey", "k"}}}}, "—"},
      {Json{{"updater", {{"endpoints", "https://a.example/latest.json"}}}}, "—"},
      {Json{{"updater", {{"endpoints", Json::array({42})}}}}, "—"},
      {Json{{"updater", {{"endpoints", Json::array({""})}}}}, ""},
      {Json{{"updater", {{"endpoints", Json::array({"https://a.example/x.json", "https://b.example/y.json"})}}}},
       "https://a.example/x.json"},
  };
  for (const auto& [plugins, expected] : cases) EXPECT_EQ(updater::update_endpoint(plugins), expected) << plugins.dump();
}

TEST(UpdaterCommands, BuiltConfigurationAsksTheUpdateServerOverHttps) {
  // Unlike the fixture's configuration this one comes from the default service addresses, and it
  // is only inspected, so no request leaves the test.
  const auto config = updater::built_config(platform::ServiceUrls::defaults());
  ASSERT_EQ(config.endpoints.size(), 1u);
  EXPECT_TRUE(config.endpoints[0].starts_with("https://")) << config.endpoints[0];
  EXPECT_EQ(config.target, "linux-x86_64");
}

TEST(SemVer, Ordering) {
  // Number parts compare as numbers, so 0.4.9 comes before 0.4.10 and beta.2 before beta.11, where
  // a text comparison would turn both around. A pre-release comes before its release, a longer one
  // after its own beginning, and a number before a word, as in alpha.1 and alpha.beta.
  const std::vector<std::pair<std::string, std::string>> ascending = {
      {"0.4.19", "0.4.20"},       {"0.4.19", "0.5.0"},          {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},   {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},  {"0.4.9", "0.4.10"},
  };
  for (const auto& [low, high] : ascending) {
    auto a = updater::parse_semver(low), b = updater::parse_semver(high);
    ASSERT_TRUE(a && b) << low << " " << high;
    EXPECT_LT(*a, *b) << low << " < " << high;
  }
  // Build metadata after the plus sign is accepted but does not count in the comparison.
  EXPECT_EQ(*updater::parse_semver("1.0.0+build.5"), *updater::parse_semver("1.0.0"));
  // Leading zeros are refused in the main parts and in numeric pre-release parts, as in 01.0.0 and
  // 1.0.0-01. A minus or plus sign with nothing after it is refused too, and so are too few or too
  // many parts.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0+", "1.0.0-01", "-1.0.0"})
    EXPECT_FALSE(updater::parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace korvex
