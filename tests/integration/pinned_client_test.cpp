// The pinned HTTPS client and the bot commands against a fake bot on
// loopback with certificates made here, the real keyring and a real database.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/logging.hpp"
#include "config/setup_flags.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/bot_steuerung.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::vps_client {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::KeyringSession;

// The last test searches the log and the data folder for exactly this text, so every password sent
// here is built from it.
const std::string kSecret = "Geheim-Steuer-7Qx!";

// EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes.
// For "YXA=" it returns 3; the one "=" is then taken off, which leaves the two bytes "ap".
std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(out.size() - padding);
  return out;
}

// Every test talks to its own bot on loopback, but the keyring is shared by the suite, so SetUp
// must leave it in a known state. The pins are looked up by the bot's address.
class PinnedBot : public ::testing::Test {
 protected:
  // Runs before the first fixture is built, so the app in it already finds the test keyring.
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    // Removes what earlier tests stored. A pin left over would otherwise spare a later test its
    // probe or refuse its certificate.
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    put("vps_control_secret", "  " + kSecret + "\n");  // read trimmed
    self_signed = maker.self_signed("selbst");
    bot = std::make_unique<test::FakeBot>("bot-a", kSecret, self_signed.files);
    bot_id = add_bot("Alpha", bot->base_url());
    settings.limit = 10s;
    settings.pinned.extra_anchor = std::nullopt;  // tests name their anchor
  }

  static void put(std::string_view key, std::string_view value) {
    auto written = credential_store::write_credential(key, value);
    ASSERT_TRUE(written) << written.error();
  }
  // Both a missing entry and a failed read give nullopt, but the failed read has already been
  // recorded as a test failure.
  static std::optional<std::string> stored(std::string_view key) {
    auto value = credential_store::read_credential(key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
  std::string pin_key() const { return *tls_pin_key(bot->base_url()); }
  std::optional<std::string> pin() const { return stored(pin_key()); }
  std::string control_url() const { return bot->base_url() + "/control"; }

  // The row id is read under the same lock as the insert, so no other insert on this connection
  // can come between. The cached statement is reset so that its next use starts afresh.
  std::int64_t add_bot(const std::string& name, const std::string& url) {
    auto db = state().db.lock();
    auto& insert = (*db)->cached("INSERT INTO bot_instances (name, base_url) VALUES (?1, ?2)");
    insert.bind(1, name);
    insert.bind(2, url);
    insert.exec();
    insert.reset();
    return (*db)->raw().getLastInsertRowid();
  }
  AppState& state() { return *app.app.state(); }
  config::Tristand flag(std::string_view key) {
    auto db = state().db.lock();
    return config::read_setting_value(**db, key);
  }

  // The maker is built from this folder's path, so the folder has to be declared first.
  test::TempDir dir;
  test::CertificateMaker maker{dir.path()};
  test::MadeCertificate self_signed;
  test::TestApp app;
  std::unique_ptr<test::FakeBot> bot;
  std::int64_t bot_id = 0;
  SendSettings settings;
};

// No pin: a GET without credentials learns the certificate, its answer
// stores the pin, and only then the POST carries the password, in its body.
TEST_F(PinnedBot, FirstContactProbesPinsThenSendsThePasswordInTheBodyOnly) {
  // A missing pin and one of blanks only must both behave like first contact.
  for (const std::string blank_pin : {"", "   "}) {
    SCOPED_TRACE("stored pin [" + blank_pin + "]");
    const auto made = maker.self_signed("frisch" + std::to_string(blank_pin.size()));
    // A bot of its own gives an address that no other pin belongs to. The round number in the
    // names comes from the length of the blank pin, 0 or 3.
    test::FakeBot fresh("bot-b", kSecret, made.files);
    const auto id = add_bot("Beta" + std::to_string(blank_pin.size()), fresh.base_url());
    if (!blank_pin.empty()) put(*tls_pin_key(fresh.base_url()), blank_pin);

    // The action is trimmed and put in lower case: " Start " arrives as "start" in the body
    // checked below.
    auto answer = send_bot_control(state(), id, " Start ", settings);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Bot gestartet");
    EXPECT_TRUE(fresh.running());

    const auto requests = fresh.service().requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& probe = requests[0];
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.path, "/bot-b/control");
    EXPECT_TRUE(probe.body.empty());
    // At this point the certificate is still unknown, so the password must not appear in any form,
    // neither as a header nor as basic authentication.
    EXPECT_FALSE(probe.has_header("X-Control-Secret"));
    EXPECT_FALSE(probe.has_header("Authorization"));
    const auto& post = requests[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, R"({"secret":")" + kSecret + R"(","action":"start"})");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_FALSE(post.has_header("X-Control-Secret"));
    EXPECT_FALSE(post.has_header("Authorization"));

    // The stored text is the SHA-256 of the certificate as the maker computed it, without blanks
    // or other additions.
    EXPECT_EQ(stored(*tls_pin_key(fresh.base_url())), made.sha256);
  }
}

TEST_F(PinnedBot, PinIsTheCertificatesSha256AndServesTheNextRequestWithoutProbe) {
  // First contact, which also stores the pin. It switches the pause on, so the same action below
  // answers that the bot goes on.
  ASSERT_TRUE(send_bot_control(state(), bot_id, "pause", settings));
  EXPECT_EQ(pin(), self_signed.sha256);
  const auto before = bot->service().total_hits();
  auto again = send_bot_control(state(), bot_id, "pause", settings);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "Bot fortgesetzt");
  // One hit more means that the stored pin was used; a second probe would have made it two.
  ASSERT_EQ(bot->service().total_hits(), before + 1);
  EXPECT_EQ(bot->service().requests().back().method, "POST");
}

// A probe answer whose body breaks off still is an HTTP answer.
TEST_F(PinnedBot, ProbeHeadWithoutBodyCountsAsAnswer) {
  // The head arrives and the body does not. The handshake has already shown the certificate by
  // then, so the pin can be stored and the request sent.
  bot->service().serve("GET", bot->path("control"), [](const auto&) { return FakeReply::cut_off(R"({"detail":)"); });
  auto answer = send_bot_control(state(), bot_id, "start", settings);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(pin(), self_signed.sha256);
  EXPECT_TRUE(bot->running());
}

// Another certificate on the same host and port: the handshake fails with
// the verifier's text, the bot sees nothing and the pin stays.
TEST_F(PinnedBot, ChangedCertificateIsRefusedBeforeAnyRequest) {
  // The pin is stored by hand, so the new certificate meets a known bot and not first contact,
  // where it would simply be learned.
  put(pin_key(), self_signed.sha256);
  bot->use_certificate(maker.self_signed("neu").files);
  auto answer = send_bot_control(state(), bot_id, "stop", settings);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Bot nicht erreichbar (" + control_url() + "): " + std::string(kZertifikatGeaendert));
  // No hit at all: the refusal falls in the handshake, before the request with the password could
  // leave.
  EXPECT_EQ(bot->service().total_hits(), 0u);
  EXPECT_EQ(pin(), self_signed.sha256);

  // The stored pin in capitals never matches the computed one.
  bot->use_certificate(self_signed.files);
  std::string upper = self_signed.sha256;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put(pin_key(), upper);
  // Uses the config command, so the refusal is also shown for another path and another kind of
  // request.
  auto refused = push_bot_config(state(), bot_id, 5, 10, std::nullopt, settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Bot nicht erreichbar (" + bot->base_url() + "/config): " + std::string(kZertifikatGeaendert));
  EXPECT_EQ(bot->service().total_hits(), 0u);
  EXPECT_EQ(pin(), upper);
}

// The pin path looks at the fingerprint alone.
TEST_F(PinnedBot, PinnedCertificateCountsEvenExpiredOrForAnotherHost) {
  test::CertificateSpec expired;
  // Both ends lie in the past, so the validity ended a day ago while the period itself is well
  // formed.
  expired.not_before = -std::chrono::hours(72);
  expired.not_after = -std::chrono::hours(24);
  test::CertificateSpec elsewhere;
  elsewhere.names = {"DNS:woanders.example"};
  for (const auto& [name, spec] : {std::pair{"abgelaufen", expired}, std::pair{"woanders", elsewhere}}) {
    SCOPED_TRACE(name);
    const auto made = maker.self_signed(name, spec);
    bot->use_certificate(made.files);
    // Replaces the pin of the round before, because both rounds use the same address and so the
    // same key.
    ASSERT_TRUE(store_tls_pin(bot->base_url(), made.sha256));
    const auto before = bot->service().total_hits();
    auto answer = send_bot_signal(state(), bot_id, "short", settings);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "ignored");
    EXPECT_EQ(bot->service().total_hits(), before + 1);  // no probe: the pin was in force
  }
}

TEST_F(PinnedBot, CertificateOfTheTestAnchorNeedsNoPinAndStoresNone) {
  const auto anchor = maker.authority("anker");
  // The anchor has to be named in the settings; the bot then shows a certificate issued under it.
  settings.pinned.extra_anchor = anchor.files.certificate;
  bot->use_certificate(maker.issued("gueltig").files);

  auto without_pin = send_bot_signal(state(), bot_id, "LONG", settings);
  ASSERT_TRUE(without_pin) << without_pin.error();
  ASSERT_EQ(bot->service().total_hits(), 1u);  // no probe: the anchor vouches for it
  EXPECT_EQ(bot->service().requests()[0].method, "POST");
  EXPECT_EQ(pin(), std::nullopt);

  // It has the length of a SHA-256 in hexadecimal but fits no certificate here. The request still
  // goes through and the pin stays, so a certificate valid under the anchor is not compared with
  // it.
  const std::string other_pin(64, 'b');
  put(pin_key(), other_pin);
  auto with_pin = send_bot_signal(state(), bot_id, "long", settings);
  ASSERT_TRUE(with_pin) << with_pin.error();
  EXPECT_EQ(pin(), other_pin);

  // Issued for another name: not valid here, so the pin path decides.
  ASSERT_TRUE(credential_store::delete_credential(pin_key()));
  test::CertificateSpec elsewhere;
  elsewhere.names = {"DNS:woanders.example"};
  const auto misnamed = maker.issued("falscher-name", elsewhere);
  bot->use_certificate(misnamed.files);
  const auto before = bot->service().total_hits();
  ASSERT_TRUE(send_bot_signal(state(), bot_id, "long", settings));
  const auto requests = bot->service().requests();
  // Two requests, the probe and the POST: a right issuer with a wrong name is treated like an
  // unknown certificate.
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_EQ(requests[before].method, "GET");  // the probe
  EXPECT_EQ(pin(), misnamed.sha256);

  // Without the anchor the same valid certificate is a stranger: probe and pin.
  ASSERT_TRUE(credential_store::delete_credential(pin_key()));
  settings.pinned.extra_anchor = std::nullopt;
  const auto valid = maker.issued("gueltig2");
  bot->use_certificate(valid.files);
  ASSERT_TRUE(send_bot_signal(state(), bot_id, "long", settings));
  EXPECT_EQ(pin(), valid.sha256);
}

// An anchor counts by subject and key alone: a certificate that is not
// self-signed serves as one, without its issuer.
TEST_F(PinnedBot, AnchorNeedNotBeSelfSigned) {
  // The authority's own certificate is dropped on purpose. Only the leaf is named as anchor, so
  // nothing here could vouch for its issuer.
  maker.authority("unbekannt");
  const auto leaf = maker.issued("blatt");
  bot->use_certificate(leaf.files);
  settings.pinned.extra_anchor = leaf.files.certificate;
  ASSERT_TRUE(send_bot_signal(state(), bot_id, "long", settings));
  EXPECT_EQ(bot->service().total_hits(), 1u);  // no probe
  EXPECT_EQ(pin(), std::nullopt);
}

// One limit covers the probe and the request; a stall stores nothing.
TEST_F(PinnedBot, OneTimeLimitForProbeAndRequest) {
  // Wide enough that the late probe answer stays inside it on a loaded machine.
  settings.limit = 4000ms;
  // The probe never gets an answer, so neither a pin nor a POST may follow, and the bot must not
  // be running afterwards.
  bot->service().serve("GET", bot->path("control"), [](const auto&) { return FakeReply::silent(); });
  auto start = std::chrono::steady_clock::now();
  auto stalled = send_bot_control(state(), bot_id, "start", settings);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("Bot nicht erreichbar (" + control_url() + "): ")) << stalled.error();
  EXPECT_EQ(pin(), std::nullopt);
  EXPECT_FALSE(bot->running());

  // The probe answers late, the request stalls: the whole ends at the one limit.
  bot->service().serve("GET", bot->path("control"),
                       [](const auto&) { return FakeReply::json(R"({"detail":"Method Not Allowed"})", 405).after(1200ms); });
  // With this the time is split: the probe uses 1200 ms of the 4000 ms, and the silent POST may
  // only have the rest. The 405 of the probe is an answer like any other and stores the pin.
  bot->service().serve("POST", bot->path("control"), [](const auto&) { return FakeReply::silent(); });
  start = std::chrono::steady_clock::now();
  auto late = send_bot_control(state(), bot_id, "start", settings);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().starts_with("Bot nicht erreichbar (" + control_url() + "): ")) << late.error();
  EXPECT_LT(took, 5000ms);  // two limits in a row would need 5200 ms at least
  EXPECT_EQ(pin(), self_signed.sha256);  // the probe's answer did come
}

TEST_F(PinnedBot, FailClosedBuilds) {
  // A wrong scheme, a text that is no address, and one without a host. Each is refused while
  // building, before any connection.
  for (const std::string url : {"file:///opt/bot", "keine adresse", "https://"}) {
    auto client = build_pinned_client(url, 1s);
    ASSERT_FALSE(client) << url;
    EXPECT_EQ(client.error(), kAdresseUnlesbar) << url;
  }
  // The missing file shows up only when sending. The build succeeds, so a caller must check the
  // send result too and can ask refusal_reason() for the cause.
  auto missing_anchor = build_pinned_client(bot->base_url(), 1s, {dir / "fehlt.pem", true});
  ASSERT_TRUE(missing_anchor);  // the verifier is missing, so every handshake is refused
  auto answer = missing_anchor->client.send({"GET", bot->base_url() + "/status", std::nullopt, {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(missing_anchor->refusal_reason(), kPruefungFehlt);
  EXPECT_EQ(bot->service().total_hits(), 0u);
  EXPECT_FALSE(store_tls_pin("file:///opt/bot", "ab"));
  EXPECT_EQ(store_tls_pin("file:///opt/bot", "ab").error(), kAdresseUnlesbar);
}

TEST_F(PinnedBot, GetCarriesHeaderAndBasicPostNeither) {
  // With the pin in place send_with_secret can reach the self-signed bot directly.
  put(pin_key(), self_signed.sha256);
  auto request = add_bot_auth({"GET", bot->base_url() + "/status", std::nullopt, {}});
  auto answer = send_with_secret(request, 5s, settings.pinned);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->reply["running"], false);
  const auto get = bot->service().requests().back();
  EXPECT_EQ(get.header("X-Control-Secret"), kSecret);
  const std::string authorization = get.header("Authorization");
  ASSERT_TRUE(authorization.starts_with("Basic "));
  // The password is sent twice in a GET, once as the header and once as basic authentication for
  // the user "app".
  EXPECT_EQ(unbase64(authorization.substr(6)), "app:" + kSecret);

  // Without a stored password the request goes out unchanged; the bot says 401.
  ASSERT_TRUE(credential_store::delete_credential("vps_control_secret"));
  auto bare = add_bot_auth({"GET", bot->base_url() + "/status", std::nullopt, {}});
  EXPECT_TRUE(bare.headers.empty());
  auto refused = send_with_secret(bare, 5s, settings.pinned);
  // A 401 is still an answer, so the send itself succeeds and the status tells the refusal.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

TEST_F(PinnedBot, PlainHttpToLocalhostNeedsNoCertificate) {
  // Without certificate files the bot speaks plain http on loopback. There is nothing to learn
  // from a handshake, so the only request is the POST.
  test::FakeBot plain("bot-p", kSecret, std::nullopt);
  const auto id = add_bot("Plain", plain.base_url());
  auto answer = send_bot_control(state(), id, "start", settings);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(plain.service().total_hits(), 1u);
  EXPECT_EQ(plain.service().requests()[0].method, "POST");

  // http anywhere else carries no password.
  const auto remote = add_bot("Fern", "http://192.0.2.1:8100/bot");
  auto refused = send_bot_control(state(), remote, "start", settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNurHttps);
}

TEST_F(PinnedBot, ServiceClientTrustsTheAnchorsOnly) {
  const auto anchor = maker.authority("dienst-anker");
  // This client knows no pins. A self-signed certificate fails here, although the bot commands
  // would learn it on first contact.
  auto self_signed_client = build_service_client(5s, anchor.files.certificate);
  ASSERT_TRUE(self_signed_client) << self_signed_client.error();
  EXPECT_FALSE(self_signed_client->send({"GET", bot->base_url() + "/status", std::nullopt, {}}));

  bot->use_certificate(maker.issued("dienst").files);
  auto anchored = build_service_client(5s, anchor.files.certificate);
  ASSERT_TRUE(anchored);
  auto answer = anchored->send({"GET", bot->base_url() + "/status", std::nullopt, {}});
  ASSERT_TRUE(answer) << answer.error().message;
  // The handshake succeeded, and the bot refuses because the request carries no password.
  EXPECT_EQ(answer->status, 401);

  test::CertificateSpec elsewhere;
  elsewhere.names = {"DNS:woanders.example"};
  bot->use_certificate(maker.issued("dienst-woanders", elsewhere).files);
  // The issuer is right and the name is wrong, and for this client there is no pin path to fall
  // back on.
  EXPECT_FALSE(anchored->send({"GET", bot->base_url() + "/status", std::nullopt, {}}));

  // Without an extra anchor only the usual ones count, and the authority made in this test is not
  // among them.
  auto no_anchor = build_service_client(5s, std::nullopt);
  ASSERT_TRUE(no_anchor);
  bot->use_certificate(maker.issued("dienst2").files);
  EXPECT_FALSE(no_anchor->send({"GET", bot->base_url() + "/status", std::nullopt, {}}));
  EXPECT_EQ(pin(), std::nullopt);
}

TEST_F(PinnedBot, NoPasswordInTheLogOrTheDataFolder) {
  auto lib = korvex::log::get(korvex::log::kLib);
  auto own = korvex::log::get(kLogTarget);
  // The loggers are shared by the whole program, so their levels are kept here and put back after
  // the capture.
  const auto lib_level = lib->level();
  const auto own_level = own->level();
  // At trace level even the most detailed lines are written, so a password in any of them would be
  // found.
  lib->set_level(spdlog::level::trace);
  own->set_level(spdlog::level::trace);
  {
    test::LogCapture capture({korvex::log::kLib, kLogTarget});
    ASSERT_TRUE(send_bot_control(state(), bot_id, "start", settings));
    ASSERT_TRUE(send_bot_signal(state(), bot_id, "long", settings));
    ASSERT_TRUE(push_bot_config(state(), bot_id, 4, 15, 300.0, settings));
    // Adds a failed handshake, so the text of an error is searched as well as that of successful
    // calls.
    bot->use_certificate(maker.self_signed("anders").files);
    ASSERT_FALSE(send_bot_control(state(), bot_id, "stop", settings));
    // Shows that the capture really received lines; without it the search for the password would
    // also pass on an empty log.
    EXPECT_TRUE(capture.contains("VPS Alpha: start — Bot gestartet")) << capture.text();
    EXPECT_EQ(capture.text().find(kSecret), std::string::npos) << capture.text();
  }
  lib->set_level(lib_level);
  own->set_level(own_level);
  // The files are read as raw bytes, so the password would also be found inside the database file.
  // The keyring, where it belongs, is not searched.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.dir.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kSecret), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace korvex::vps_client
