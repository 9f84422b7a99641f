// The rules of the bot client that need no network: pin keys, allowed bot
// addresses, the anchors, the verifier's refusals, request URLs, the texts of
// refused requests, numbers in replies and the range checks.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fakes/certificate_maker.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/temp_dir.hpp"

namespace korvex::vps_client {
namespace {

TEST(VpsClientRules, PinKeys) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://h/bot-a", "tls_pin_h_443"},
      {"https://h:443/bot-b", "tls_pin_h_443"},
      {"  https://H.Example.COM/x \u00A0", "tls_pin_h.example.com_443"},
      {"https://[::1]:8443/x", "tls_pin_[::1]_8443"},
      {"https://203.0.113.7/bot", "tls_pin_203.0.113.7_443"},
      {"https://127.1/bot", "tls_pin_127.0.0.1_443"},  // the parser writes dotted IPv4 out
      {"https://h:8443", "tls_pin_h_8443"},
      {"http://h/x", "tls_pin_h_80"},
      {"http://h:443/x", "tls_pin_h_443"},
      {"ws://h", "tls_pin_h_80"},
      {"wss://h", "tls_pin_h_443"},
      {"ftp://h", "tls_pin_h_21"},
      {"gopher://h", "tls_pin_h_443"},
      {"file:///tmp/x", std::nullopt},
      {"keine adresse", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(tls_pin_key(url), key) << url;
}

TEST(VpsClientRules, AllowedBotUrls) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"  https://203.0.113.7/bot-a  ", true},
      {"https://bots.example.com/a", true},
      {"http://localhost:8000/bot", true},
      {"http://LOCALHOST/bot", true},
      {"http://127.0.0.1:8100", true},
      {"http://[::1]/bot", true},
      {"http://192.168.1.5/bot", false},
      {"http://example.com/bot", false},
      {"ftp://localhost/bot", false},
      {"wss://bots.example.com", false},
      {"file:///opt/bot", false},
      {"keine adresse", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_bot_url(url), allowed) << url;
}

TEST(VpsClientRules, CompiledAnchorsAreTheIsrgRootsInOrder) {
  auto anchors = load_trust_roots();
  ASSERT_TRUE(anchors) << anchors.error();
  ASSERT_EQ(anchors->size(), 2u);
  const std::vector<std::string> names = {"ISRG Root X1", "ISRG Root X2"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    char buffer[256];
    // The subject name still belongs to the certificate, so it is not freed here. OpenSSL ends the
    // copied text with a NUL, which the string built from the buffer depends on.
    X509_NAME_get_text_by_NID(X509_get_subject_name((*anchors)[i].get()), NID_commonName, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), names[i]);
  }
  // The length of the first anchor's raw DER, so an exchanged or cut entry shows up as a different
  // byte count.
  EXPECT_EQ(compiled_anchor_ders()[0].size(), 1391u);
}

// The verifier on its own, with certificates made here.
class PrueferChecks : public ::testing::Test {
 protected:
  // A fatal failure in here keeps gtest from running the test body, so the tests may use verifier
  // and leaf without checking them again.
  void SetUp() override {
    auto anchors = load_trust_roots();
    ASSERT_TRUE(anchors);
    auto built = StandardVerifier::build(*anchors, std::nullopt, "127.0.0.1");
    ASSERT_TRUE(built) << built.error();
    verifier = *built;
    made = maker.self_signed("bot");
    FILE* file = std::fopen(made.files.certificate.c_str(), "r");
    ASSERT_NE(file, nullptr);
    leaf.reset(PEM_read_X509(file, nullptr, nullptr, nullptr));
    // Closed before leaf is checked, so a certificate that fails to parse does not leave the file
    // open.
    std::fclose(file);
    ASSERT_TRUE(leaf);
  }
  // Each call makes a fresh, empty slot, so a fingerprint stored by one case cannot show up in
  // another. The standard verifier is shared among them.
  Pruefer pruefer(std::optional<std::string> pin, bool first_contact_allowed = true) const {
    Pruefer p;
    p.echt = verifier;
    p.erwartet = std::move(pin);
    p.gesehen = std::make_shared<SeenSlot>(std::nullopt);
    p.erstkontakt_erlaubt = first_contact_allowed;
    return p;
  }
  // The first star takes the guard out of the lock result, the second the optional behind the
  // guard. The value is copied before the temporary guard is released. Not to be called on a
  // poisoned slot, where there is no guard to take.
  std::optional<std::string> seen(const Pruefer& p) const { return **p.gesehen->lock(); }

  // dir has to stand before maker, whose initialiser reads its path. Members are destroyed in
  // reverse order, so the directory also outlives the maker.
  test::TempDir dir;
  test::CertificateMaker maker{dir.path()};
  test::MadeCertificate made;
  X509Ptr leaf;
  std::shared_ptr<const StandardVerifier> verifier;
};

TEST_F(PrueferChecks, FingerprintIsTheLowerCaseSha256OfTheDer) {
  EXPECT_EQ(certificate_fingerprint(leaf.get()), made.sha256);
  EXPECT_EQ(certificate_fingerprint(nullptr), std::nullopt);
}

// The certificate is self-signed and does not chain to the anchors, so the accepted cases rest on
// the pin or on first contact and not on an ordinary chain check.
TEST_F(PrueferChecks, PinPathAndItsRefusals) {
  // No pin: taken, and the slot holds its fingerprint.
  auto first = pruefer(std::nullopt);
  EXPECT_TRUE(first.pruefen(leaf.get(), nullptr));
  EXPECT_EQ(seen(first), made.sha256);

  // The pin matches exactly: taken.
  auto matching = pruefer(made.sha256);
  EXPECT_TRUE(matching.pruefen(leaf.get(), nullptr));

  struct Case {
    std::string name;
    Pruefer p;
    std::string reason;
  };
  // The same digest in capitals. Pins are compared character by character with the lower-case
  // fingerprint, so this one is refused like a foreign pin, and so is the right pin with a blank
  // after it.
  std::string upper = made.sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<Case> refusals;
  refusals.push_back({"other pin", pruefer(std::string(64, 'a')), std::string(kZertifikatGeaendert)});
  refusals.push_back({"upper-case pin", pruefer(upper), std::string(kZertifikatGeaendert)});
  refusals.push_back({"pin with a blank", pruefer(made.sha256 + " "), std::string(kZertifikatGeaendert)});
  refusals.push_back({"no first contact", pruefer(std::nullopt, false), std::string(kNochNichtBestaetigt)});
  auto without_standard = pruefer(std::nullopt);
  // Even an allowed first contact is refused when the standard verifier is absent.
  without_standard.echt = nullptr;
  refusals.push_back({"no standard verifier", without_standard, std::string(kPruefungFehlt)});
  auto poisoned = pruefer(std::nullopt);
  // Throwing while the guard is alive poisons the slot as the stack unwinds. The copy put into the
  // table below shares the slot through its shared_ptr and so is poisoned too.
  try {
    auto held = poisoned.gesehen->lock();
    throw std::runtime_error("Abbruch unter der Sperre");
  } catch (const std::runtime_error&) {
  }
  refusals.push_back({"poisoned slot", poisoned, std::string(kFingerabdruckFehlt)});
  for (auto& [name, p, reason] : refusals) {
    auto verdict = p.pruefen(leaf.get(), nullptr);
    ASSERT_FALSE(verdict) << name;
    EXPECT_EQ(verdict.error(), reason) << name;
    // A refusal must leave the slot empty, or the fingerprint of a refused certificate could be
    // taken for one that was seen and accepted. The poisoned slot is left out because seen()
    // cannot lock it.
    if (!p.gesehen->is_poisoned()) {
      EXPECT_EQ(seen(p), std::nullopt) << name;
    }
  }
  // No certificate at all: no fingerprint, refused.
  auto digestless = pruefer(std::nullopt).pruefen(nullptr, nullptr);
  ASSERT_FALSE(digestless);
  EXPECT_EQ(digestless.error(), kFingerabdruckFehlt);
}

TEST(VpsClientRules, EndpointUrls) {
  EXPECT_EQ(bot_endpoint_url("https://h/bot-a", "control"), "https://h/bot-a/control");
  // White space goes first, then the trailing slashes, then one slash and the endpoint are added.
  // In the other order the blanks would hide the slashes at the end.
  EXPECT_EQ(bot_endpoint_url("  https://h/bot-a///  ", "config"), "https://h/bot-a/config");
  EXPECT_EQ(bot_endpoint_url("https://h:8443/b/", "status"), "https://h:8443/b/status");
}

TEST(VpsClientRules, TextsOfRefusedRequests) {
  const nlohmann::json not_found = {{"detail", "Not Found"}};
  // Here detail is an object, {"loc": 1}. Only a detail that is a string gets into the message, so
  // the 500 case below has no parentheses.
  const nlohmann::json no_text_detail = {{"detail", {{"loc", 1}}}};
  // 403 and 404 have sentences of their own; the other statuses here share the general one with
  // code and reason phrase. 599 has no registered phrase and gets the placeholder text. The bot's
  // name appears only in the 404 text.
  const std::vector<std::tuple<long, nlohmann::json, std::string>> cases = {
      {403, nlohmann::json(),
       "Der Bot weist das Steuer-Passwort zurück. Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem "
       "CONTROL_SECRET des Bots überein?"},
      {403, {{"detail", "gesperrt"}},
       "Der Bot weist das Steuer-Passwort zurück (gesperrt). Stimmt der Eintrag unter Bots → VPS-Verbindung mit "
       "dem CONTROL_SECRET des Bots überein?"},
      {404, not_found,
       "„Alpha“ kennt diesen Befehl nicht (Not Found). Meist stimmt die Adresse des Bots nicht — ein Bot, den die "
       "App eingerichtet hat, kennt alle Befehle der App."},
      {502, nlohmann::json(), "Der Bot antwortet mit 502 Bad Gateway."},
      {500, no_text_detail, "Der Bot antwortet mit 500 Internal Server Error."},
      {422, {{"detail", "falsch"}}, "Der Bot antwortet mit 422 Unprocessable Entity (falsch)."},
      {599, nlohmann::json(), "Der Bot antwortet mit 599 <unknown status code>."},
  };
  for (const auto& [status, reply, text] : cases) EXPECT_EQ(describe_bot_http_error(status, reply, "Alpha"), text);
}

// Keys are tried in order and the first usable number wins. In the first row the missing key,
// null, true, the array, the object and "zwölf" are passed over until " 12.5 " gives 12.5. Text
// must be a number as a whole once trimmed: "1.5x" does not count as 1.5, and "nan(1)" and "0x10",
// which strtod would read, are refused.
TEST(VpsClientRules, NumbersFromKeys) {
  // The delimiter j is needed because the text itself contains a closing parenthesis followed by a
  // quote, in "nan(1)", which would end a plain raw string.
  const auto reply = nlohmann::json::parse(R"j({
    "a": null, "b": true, "c": [1], "d": {"x": 1}, "e": "zwölf", "f": " 12.5 ", "g": 7, "h": "\u00a0-1e2\u3000",
    "i": "inf", "j": "NaN", "k": "Infinity", "l": "+3", "m": "1.5x", "n": "", "o": "nan(1)", "p": "0x10"})j");
  const std::vector<std::pair<std::vector<std::string_view>, std::optional<double>>> cases = {
      {{"fehlt", "a", "b", "c", "d", "e", "f"}, 12.5},
      {{"g"}, 7.0},
      {{"h"}, -100.0},
      {{"l"}, 3.0},
      {{"m", "n", "o", "p"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [keys, value] : cases) EXPECT_EQ(number_from_keys(reply, keys), value);
  // Infinity and NaN come through as values, so rejecting them is left to the caller. They stand
  // outside the table because NaN is unequal even to itself.
  EXPECT_TRUE(std::isinf(*number_from_keys(reply, {"i"})));
  EXPECT_TRUE(std::isinf(*number_from_keys(reply, {"k"})));
  EXPECT_TRUE(std::isnan(*number_from_keys(reply, {"j"})));
  EXPECT_EQ(number_from_keys(nlohmann::json("12"), {"a"}), std::nullopt);
}

// Leverage is checked first, then the reserve, then the maximum, and the first failure gives the
// text: 21, 100 and -1 are all out of range, but only the leverage is named. The limit applies to
// the unrounded reserve, so 90.04 is refused although it prints as 90.0. NaN must be refused as
// well, which a test like "below 0 or above 90" would miss, since both comparisons are false for
// it.
TEST(VpsClientRules, RiskSettingChecksInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string max_text = "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze.";
  const std::vector<std::tuple<std::uint32_t, double, std::optional<double>, std::string>> cases = {
      {0, 10, std::nullopt, "Hebel 0 liegt außerhalb von 1–20."},
      {21, 100, -1.0, "Hebel 21 liegt außerhalb von 1–20."},
      {5, 100, std::nullopt, "Reserve 100.0 % liegt außerhalb von 0–90 %."},
      {5, 90.04, std::nullopt, "Reserve 90.0 % liegt außerhalb von 0–90 %."},
      {5, 95.5, 0.0, "Reserve 95.5 % liegt außerhalb von 0–90 %."},
      {5, -0.5, std::nullopt, "Reserve -0.5 % liegt außerhalb von 0–90 %."},
      {5, nan, std::nullopt, "Reserve nan % liegt außerhalb von 0–90 %."},
      {5, 10, 0.0, max_text},
      {5, 10, -5.0, max_text},
      {5, 10, inf, max_text},
      {5, 10, nan, max_text},
      {1, 0, std::nullopt, ""},
      {20, 90, 250.0, ""},
  };
  for (const auto& [leverage, reserve, maximum, text] : cases) {
    auto checked = check_bot_config(leverage, reserve, maximum);
    // Success counts as an empty text, so one column serves accepted and refused settings.
    EXPECT_EQ(checked ? std::string() : checked.error(), text) << leverage << " " << reserve;
  }
}

}  // namespace
}  // namespace korvex::vps_client
