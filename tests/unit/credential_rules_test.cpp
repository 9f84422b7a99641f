// The credential rules that need no store: which keys the page may write, the
// Hyperliquid normalisers, white space and the UTF-16 length of the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/credential_store/credential_store.hpp"
#include "modules/credential_store/credential_text.hpp"
#include "platform/utf8_text.hpp"
#include "platform/secret_store.hpp"

namespace korvex {
namespace {

using namespace credential_store;
using platform::trim_white_space;

// Mixed case on purpose: the expected results below keep it, so a normaliser that lower-cased its
// input would fail.
const std::string kAddress40 = "aBcDeF0123456789abcdef0123456789ABCDEF01";
const std::string kKey64 = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";
// The expected messages are compared word for word with what the normalisers return, so a change
// of wording has to be made in both places.
const std::string kIsPrivateKey =
    "Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte nirgends "
    "sonst eintragen als bei „Private Key“.";
const std::string kNoAddress = "Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f).";
const std::string kIsAddress =
    "Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40.";
const std::string kNoKey = "Kein gültiger Private Key — erwartet wird 0x und 64 Zeichen (0–9, a–f).";

TEST(CredentialRules, StorableKeys) {
  // A key is storable if it is one of the known names, either exactly or followed by two
  // underscores and a suffix. "telegram_token__" shows that nothing needs to follow them, while a
  // single underscore as in "hl_private_key_main" is refused. Case and outer blanks count, and the
  // known name has to come first.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"hl_private_key", true},        {"bx_boerse", true},
      {"bx_api_key", true},            {"bx_api_secret", true},
      {"bx_api_passphrase", true},     {"hl_master_address", true},
      {"hl_account_address", true},    {"telegram_token", true},
      {"telegram_chat_id", true},      {"vps_control_secret", true},
      {"vps_webhook_secret", true},    {"hl_private_key__main", true},
      {"bx_api_key__mein_konto_2", true}, {"telegram_token__", true},
      {"vps_base_url", false},         {"claude_api_key", false},
      {"fmp_key", false},              {"server_host", false},
      {"HL_PRIVATE_KEY", false},       {"hl_private_key_main", false},
      {"hl_private_keys", false},      {"hl_private_key_", false},
      {" hl_private_key", false},      {"", false},
      {"x__hl_private_key", false},
  };
  for (const auto& [key, storable] : cases) EXPECT_EQ(is_storable_credential_key(key), storable) << key;
}

TEST(CredentialRules, NormalizeAddress) {
  // Outer white space, one "hl:" in any case, blanks after it and one "0x" or "0X" are removed;
  // then exactly 40 hex digits must remain. A second prefix or a blank after "0x" is refused. 64
  // hex digits get the private key message instead of the general one, while 39 or 41 digits get
  // the general one.
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {kAddress40, "0x" + kAddress40},
      {"0x" + kAddress40, "0x" + kAddress40},
      {"  HL: 0X" + kAddress40 + "  ", "0x" + kAddress40},
      {"hL:" + kAddress40, "0x" + kAddress40},
      {"\t0x" + kAddress40 + "\n", "0x" + kAddress40},
      {"0x" + kKey64, std::unexpected(kIsPrivateKey)},
      {"hl:" + kKey64, std::unexpected(kIsPrivateKey)},
      {"0x" + kAddress40.substr(1), std::unexpected(kNoAddress)},
      {"0x" + kAddress40 + "0", std::unexpected(kNoAddress)},
      {"0x" + kAddress40.substr(1) + "g", std::unexpected(kNoAddress)},
      {"0x0x" + kAddress40, std::unexpected(kNoAddress)},
      {"hl:hl:" + kAddress40, std::unexpected(kNoAddress)},
      {"0x " + kAddress40, std::unexpected(kNoAddress)},
      {"", std::unexpected(kNoAddress)},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_hl_address(input), expected) << "[" << input << "]";
}

TEST(CredentialRules, NormalizePrivateKey) {
  // Unlike for addresses, "hl:" is not accepted before a key, even if 64 correct digits follow. It
  // is still looked through to recognise an address, so "HL:0x" with 40 digits gets the address
  // message rather than the general one.
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {kKey64, "0x" + kKey64},
      {" 0X" + kKey64 + " ", "0x" + kKey64},
      {"0x" + kAddress40, std::unexpected(kIsAddress)},
      {"HL:0x" + kAddress40, std::unexpected(kIsAddress)},
      {"hl:" + kKey64, std::unexpected(kNoKey)},
      {"hl:0x" + kKey64, std::unexpected(kNoKey)},
      {"0x" + kKey64 + "a", std::unexpected(kNoKey)},
      {"0x" + kKey64.substr(1) + "z", std::unexpected(kNoKey)},
      {"", std::unexpected(kNoKey)},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_hl_private_key(input), expected) << "[" << input << "]";
}

TEST(CredentialRules, TrimAndLowerCase) {
  // Trimming covers Unicode white space such as the no-break space and the ideographic space, not
  // just ASCII. Bytes that are not valid UTF-8 stay and stop the trimming, so the blanks behind
  // \xff are kept.
  const std::vector<std::pair<std::string, std::string>> trims = {
      {"  a b  ", "a b"},         {"\t\n\v\f\ra\r\n", "a"},   {"\u00A0a\u3000", "a"},
      {"\u2028\u2009a\u202F", "a"}, {"\u200Ba\u200B", "\u200Ba\u200B"},  // zero width space is no white space
      {"   ", ""},                {"", ""},                   {"\xff a \xfe", "\xff a \xfe"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim_white_space(in), out) << "[" << in << "]";
  EXPECT_EQ(to_lower("OKX"), "okx");
  // U+212A, the Kelvin sign, becomes a plain k, whereas the Ö in the next case stays as it is; the
  // function is no general Unicode lower-casing.
  EXPECT_EQ(to_lower("\u212AuCoin"), "kucoin");
  EXPECT_EQ(to_lower("BÖRSE"), "bÖrse");
}

TEST(CredentialRules, Utf16LengthCountsAstralAsTwoAndRejectsBadUtf8) {
  using platform::secret_store::utf16_length;
  // Counts UTF-16 units, not bytes or characters: "ä€" has five bytes but 2 units, and "a😀b" gives
  // 1 + 2 + 1 = 4. Malformed input yields no value at all rather than a partial count, so callers
  // can tell it from a length of 0. The last case needs its explicit length, otherwise the string
  // would end at the zero byte and count 1.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"", 0},
      {"abc", 3},
      {"ä€", 2},
      {"😀", 2},
      {"a😀b", 4},
      {"\xff", std::nullopt},
      {"\xc3\x28", std::nullopt},
      {"\xc0\xaf", std::nullopt},          // overlong "/"
      {"\xed\xa0\x80", std::nullopt},      // a lone surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
      {"\xe2\x82", std::nullopt},          // cut short
      {std::string("a\0b", 3), 3},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_length(text), units);
}

}  // namespace
}  // namespace korvex
