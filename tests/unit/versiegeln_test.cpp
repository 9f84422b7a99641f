// The sealed blob: AES-256-GCM as nonce, ciphertext and tag, opened whole or
// not at all.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <type_traits>

#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/versiegeln.hpp"

namespace korvex {
namespace {

using abgleich::Schluessel;

// The key has no written form: none of these compile for it.
static_assert(!fmt::is_formattable<Schluessel>::value);
static_assert(!std::is_constructible_v<nlohmann::json, Schluessel>);
// ordered_json is a separate instantiation of basic_json, so the assertion on plain json proves
// nothing about it.
static_assert(!std::is_constructible_v<nlohmann::ordered_json, Schluessel>);

// Keys with the same fill are equal, so the sealing and the opening call can each build their own.
// Keys with different fills share only the first byte and differ in the other 31.
Schluessel schluessel(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  bytes[0] = 0x42;
  return Schluessel(bytes);
}

TEST(Versiegeln, EmptyPlaintextGivesTwentyEightBytesThatOpenEmpty) {
  auto blob = abgleich::versiegeln(schluessel(1), "");
  ASSERT_TRUE(blob) << blob.error();
  // 28 is the fixed cost of a blob: 12 bytes of nonce and 16 of tag. GCM adds no padding, so each
  // byte of plaintext adds exactly one.
  EXPECT_EQ(blob->size(), 28u);
  auto offen = abgleich::entsiegeln(schluessel(1), *blob);
  ASSERT_TRUE(offen) << offen.error();
  EXPECT_EQ(*offen, "");
}

TEST(Versiegeln, TwoSealsOfOneTextDifferAndBothOpen) {
  const std::string text = R"({"einstellung:language":{"t":1,"v":"de"}})";
  auto a = abgleich::versiegeln(schluessel(2), text);
  auto b = abgleich::versiegeln(schluessel(2), text);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), text.size() + 28);
  EXPECT_NE(*a, *b);
  // The first 12 bytes are the nonce. It must be new for each seal: two texts under one key and
  // one nonce share a keystream, and XORing their ciphertexts gives the XOR of the plaintexts.
  EXPECT_NE(a->substr(0, 12), b->substr(0, 12));
  EXPECT_EQ(abgleich::entsiegeln(schluessel(2), *a), text);
  EXPECT_EQ(abgleich::entsiegeln(schluessel(2), *b), text);
  // The plaintext is not carried as it is.
  EXPECT_EQ(a->find("einstellung"), std::string::npos);
}

TEST(Versiegeln, ShortBlobIsTooShort) {
  auto blob = abgleich::versiegeln(schluessel(3), "");
  ASSERT_TRUE(blob);
  // 27 bytes is one less than an empty seal, so nonce and tag cannot both fit. This has its own
  // error, apart from a failed decryption.
  EXPECT_EQ(abgleich::entsiegeln(schluessel(3), blob->substr(0, 27)).error(), abgleich::kDatenZuKurz);
  EXPECT_EQ(abgleich::entsiegeln(schluessel(3), "").error(), abgleich::kDatenZuKurz);
}

TEST(Versiegeln, EveryFlippedBitAndAnotherKeyFailWithoutPlaintext) {
  const std::string text(32, 'x');
  auto blob = abgleich::versiegeln(schluessel(4), text);
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->size(), 60u);
  // 60 bytes are 12 of nonce, 32 of ciphertext and 16 of tag, so the 480 rounds reach all three
  // parts. Bit 100, for example, is mask 0x10 in byte 12, the first byte of ciphertext.
  for (std::size_t bit = 0; bit < blob->size() * 8; ++bit) {
    std::string kaputt = *blob;
    kaputt[bit / 8] = static_cast<char>(kaputt[bit / 8] ^ (1 << (bit % 8)));
    auto offen = abgleich::entsiegeln(schluessel(4), kaputt);
    ASSERT_FALSE(offen) << "bit " << bit;
    EXPECT_EQ(offen.error(), abgleich::kEntschluesselnGescheitert) << "bit " << bit;
  }
  auto fremd = abgleich::entsiegeln(schluessel(5), *blob);
  ASSERT_FALSE(fremd);
  EXPECT_EQ(fremd.error(), "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)");
}

TEST(Versiegeln, FreshKeysDiffer) {
  auto a = abgleich::zufaelliger_schluessel();
  auto b = abgleich::zufaelliger_schluessel();
  ASSERT_TRUE(a && b);
  // Compared inside EXPECT_FALSE, which reports only the expression. EXPECT_NE would print both
  // operands on failure, as raw bytes where a type has no printer.
  EXPECT_FALSE(*a == *b);
}

}  // namespace
}  // namespace korvex
