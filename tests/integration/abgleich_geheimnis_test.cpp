// The sync key in the real Secret Service: what loads as a key, what counts
// as not paired, and when a new key replaces the stored text.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "modules/abgleich/geheimnis.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"
#include "support/keyring_session.hpp"

namespace korvex {
namespace {

using namespace abgleich;

// 32 bytes 00 01 … 1f as standard Base64.
const std::string kKey44 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// The bytes of kKey44 as lower-case hex, so that a loaded key is compared by what it decodes to
// and not by its text.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The tests work on one entry of a keyring session shared by the suite. SetUp clears what is
// stored under the service, so a test begins without a key and puts its own text there.
class AbgleichGeheimnis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override { test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }
  static void put(const std::string& value) { ASSERT_TRUE(credential_store::write_credential(kGeheimnisEintrag, value)); }
  static std::optional<std::string> stored() { return credential_store::read_credential(kGeheimnisEintrag).value(); }
};

// A key is Base64 of exactly 32 bytes, with white space allowed around it but not inside. The
// 33-byte case encodes to 44 characters without padding, so the right text length alone is not
// enough. In the stray-bits case the last character is 9 (61, binary 111101) instead of 8 (60,
// 111100), which sets one of the two bits that must be zero.
TEST_F(AbgleichGeheimnis, WhatLoadsAsAKey) {
  const std::pair<std::string, bool> cases[] = {
      {kKey44, true},
      {"  " + kKey44 + "\n", true},
      {"\u00a0" + kKey44 + "\u3000", true},                 // Unicode white space at both ends
      {kKey44.substr(0, 43), false},                         // padding missing
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh*=", false},  // a character outside the alphabet
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", false},  // stray bits in the last character
      {"AAECAwQFBgcICQoLDA0ODw==", false},                   // 16 bytes
      {platform::base64::encode(std::string(33, 'k')), false},  // 33 bytes
      {"AAEC AwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", false},
  };
  for (const auto& [text, key] : cases) {
    // Each case overwrites the same entry, so the loop needs no clearing.
    put(text);
    auto loaded = abgleich_geheimnis_laden();
    ASSERT_EQ(loaded.has_value(), key) << text;
    if (loaded) EXPECT_EQ(platform::hex_lower(loaded->bytes()), kKeyHex) << text;
  }
}

TEST_F(AbgleichGeheimnis, NothingStoredIsNotPaired) { EXPECT_FALSE(abgleich_geheimnis_laden()); }

TEST_F(AbgleichGeheimnis, CreatingKeepsAValidKeyWithoutWriting) {
  put("  " + kKey44 + "\n");
  auto key = abgleich_geheimnis_anlegen();
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(platform::hex_lower(key->bytes()), kKeyHex);
  // Comparing the raw text shows a rewrite that a comparison of the decoded bytes would miss.
  EXPECT_EQ(stored(), "  " + kKey44 + "\n");  // untouched, blanks and all
}

TEST_F(AbgleichGeheimnis, CreatingReplacesAMissingOrMalformedKey) {
  for (const std::optional<std::string> before : {std::optional<std::string>(), std::optional<std::string>(kKey44.substr(0, 43))}) {
    // The framework runs SetUp once per test, so the second round needs this call to drop the key
    // made by the first.
    SetUp();
    if (before) put(*before);
    auto key = abgleich_geheimnis_anlegen();
    ASSERT_TRUE(key) << key.error();
    const auto text = stored();
    ASSERT_TRUE(text);
    // 32 bytes fill eleven groups of four characters, the last one padded: 11 * 4 = 44.
    EXPECT_EQ(text->size(), 44u);
    EXPECT_EQ(platform::base64::decode(*text).value(),
              std::string(reinterpret_cast<const char*>(key->bytes().data()), 32));
    auto again = abgleich_geheimnis_laden();
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *key);
  }
}

TEST_F(AbgleichGeheimnis, SavedKeyLoadsBack) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // Text that is no key stands in the entry first, so the save has to replace something.
  put("alt");
  ASSERT_TRUE(abgleich_geheimnis_speichern(Schluessel(bytes)));
  EXPECT_EQ(stored(), kKey44);
  auto loaded = abgleich_geheimnis_laden();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == Schluessel(bytes));
}

}  // namespace
}  // namespace korvex
