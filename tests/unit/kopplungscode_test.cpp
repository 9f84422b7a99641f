// The pairing code, the host of a typed address, and the one derivation of
// package key and id, checked against the openssl command-line tool.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "modules/kopplung/kopplungscode.hpp"
#include "platform/digest.hpp"
#include "platform/process.hpp"

namespace korvex {
namespace {

using namespace kopplung;

TEST(Kopplungscode, TypedFormsGiveTheCanonicalCodeOrNothing) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"7K3M-Q9XH-2WPA", "7K3MQ9XH2WPA"},
      {"7k3m-q9xh-2wpa", "7K3MQ9XH2WPA"},
      {" 7K3M Q9XH 2WPA\n", "7K3MQ9XH2WPA"},
      {"7K-3MQ9X-H2WPA", "7K3MQ9XH2WPA"},
      {"7K3MQ9XH2WPA", "7K3MQ9XH2WPA"},
      {"7K3M.Q9XH/2WPA!", "7K3MQ9XH2WPA"},
      {"7K3M-Q9XH-2WPAä", "7K3MQ9XH2WPA"},    // a letter outside ASCII is dropped before counting
      {"ü7K3M-Q9XH-2WPA", "7K3MQ9XH2WPA"},
      {"7K3M-Q9XH-2WP", std::nullopt},         // 11
      {"7K3M-Q9XH-2WPAB", std::nullopt},       // 13
      {"7K3M-Q9XH-2WP0", std::nullopt},
      {"7K3M-Q9XH-2WP1", std::nullopt},
      {"7K3M-Q9XH-2WPI", std::nullopt},
      {"7K3M-Q9XH-2WPl", std::nullopt},
      {"7K3M-Q9XH-2WPo", std::nullopt},
      {"", std::nullopt},
      {"------------", std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(kopplungscode_pruefen(typed), expected) << typed;
  EXPECT_EQ(kopplungscode_pruefen(kBeispielCode), "7K3MQ9XH2WPA");
}

TEST(Kopplungscode, EachByteModuloThirtyOnePicksACharacter) {
  std::array<std::uint8_t, 12> bytes = {0, 30, 31, 61, 62, 247, 248, 255, 9, 10, 100, 200};
  // 247 % 31 = 30, 248 % 31 = 0, 255 % 31 = 7 ("9"), 100 % 31 = 7, 200 % 31 = 14 ("G")
  EXPECT_EQ(kopplungscode_aus_bytes(bytes), "2Z2Z-2Z29-BC9G");
}

TEST(Kopplungscode, GeneratedCodesAlwaysPass) {
  for (int i = 0; i < 500; ++i) {
    auto code = kopplungscode_erzeugen();
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(code->size(), 14u);
    ASSERT_EQ((*code)[4], '-');
    ASSERT_EQ((*code)[9], '-');
    std::string ohne = code->substr(0, 4) + code->substr(5, 4) + code->substr(10, 4);
    ASSERT_EQ(kopplungscode_pruefen(*code), ohne) << *code;
  }
}

TEST(Kopplungscode, AddressToHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://203.0.113.10:8443/kopplung/x", "203.0.113.10"},
      {"203.0.113.10:", "203.0.113.10"},
      {"  203.0.113.10 \n", "203.0.113.10"},
      {"\u00a0203.0.113.10\u3000", "203.0.113.10"},
      {"203.0.113.10:ab", "203.0.113.10:ab"},
      {"2001:db8::1", "2001:db8::1"},
      {"root@203.0.113.10", "root@203.0.113.10"},
      {"ssh://root@203.0.113.10:22", "root@203.0.113.10"},
      {"a://b://host.example/x", "host.example"},
      {"host.example/pfad:80", "host.example"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [typed, host] : cases) EXPECT_EQ(adresse_zu_host(typed), host) << typed;
}

// The openssl tool's scrypt of the same inputs, as hex.
std::string openssl_scrypt(const std::string& code) {
  auto run = platform::run_process({.argv = {"openssl", "kdf", "-keylen", "48", "-kdfopt", "pass:" + code, "-kdfopt",
                                             "salt:korvex-kopplung-v1", "-kdfopt", "n:131072", "-kdfopt", "r:8",
                                             "-kdfopt", "p:1", "-kdfopt", "maxmem_bytes:268435456", "SCRYPT"}});
  EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_text : run.error());
  std::string hex;
  for (char c : run ? run->stdout_text : std::string())
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

TEST(Kopplungscode, KeyAndIdAreTheOpensslScryptOfTheCode) {
  for (const std::string code : {"7K3MQ9XH2WPA", "222222222222", "ZZZZZZZZZZZZ"}) {
    const std::string erwartet = openssl_scrypt(code);
    ASSERT_EQ(erwartet.size(), 96u) << code;
    const auto ableitung = kopplung_ableiten(code);
    EXPECT_EQ(platform::hex_lower(ableitung.schluessel.bytes()), erwartet.substr(0, 64)) << code;
    EXPECT_EQ(ableitung.paket_id, erwartet.substr(64)) << code;
  }
}

TEST(Kopplungscode, TypedVariantsDeriveTheSame) {
  const auto a = kopplung_ableiten(*kopplungscode_pruefen("7k3m q9xh 2wpa"));
  const auto b = kopplung_ableiten(*kopplungscode_pruefen("7K3M-Q9XH-2WPA"));
  EXPECT_TRUE(a.schluessel == b.schluessel);
  EXPECT_EQ(a.paket_id, b.paket_id);
  EXPECT_EQ(a.paket_id.size(), 32u);
}

}  // namespace
}  // namespace korvex
