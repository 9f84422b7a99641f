/*
 * Creates, normalises and stretches the pairing code, and reduces a typed address to its host.
 * Random bytes become the display form with dashes; kopplungscode_pruefen turns that or a user's
 * typing into the canonical form, and only this form may go into kopplung_ableiten. Salt, scrypt
 * parameters and the split of the output must be equal on both computers, or the second one looks
 * for another package id.
 */
#include "modules/kopplung/kopplungscode.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "modules/abgleich/versiegeln.hpp"
#include "platform/digest.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::kopplung {
namespace {

// Part of the pairing format: the same in every build, 18 ASCII characters.
constexpr std::string_view kSalz = "korvex-kopplung-v1";
static_assert(kSalz.size() == 18);

// scrypt with N = 2^17, r = 8, p = 1 (128 MiB, a few tenths of a second):
// the package id is visible on the server and in transit, so trying codes
// against it must cost as much as trying them against the key.
constexpr std::uint64_t kN = std::uint64_t{1} << 17;
constexpr std::uint64_t kR = 8;
constexpr std::uint64_t kP = 1;
// scrypt needs about 128 * N * r bytes, here 128 * 131072 * 8 = 128 MiB. OpenSSL refuses to run
// above this limit, and its own default of 32 MiB would be too low.
constexpr std::uint64_t kSpeicherHoechstens = std::uint64_t{256} << 20;

// Plain ranges do not depend on the locale and accept negative char values, which std::isalnum
// does not.
bool ascii_buchstabe_oder_ziffer(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string kopplungscode_aus_bytes(std::span<const std::uint8_t, kCodeLaenge> bytes) {
  std::string code;
  for (std::size_t i = 0; i < kCodeLaenge; ++i) {
    if (i == 4 || i == 8) code += '-';
    // Byte 31 wraps to index 0 and gives '2'; byte 255 leaves 7 and gives '9'.
    code += kZeichen[bytes[i] % kZeichen.size()];
  }
  return code;
}

std::expected<std::string, std::string> kopplungscode_erzeugen() {
  std::array<std::uint8_t, kCodeLaenge> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return std::unexpected(std::string(abgleich::kKeinZufall));
  std::string code = kopplungscode_aus_bytes(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return code;
}

std::optional<std::string> kopplungscode_pruefen(std::string_view text) {
  std::string code;
  for (const char c : text) {
    if (!ascii_buchstabe_oder_ziffer(c)) continue;
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (code.size() > kCodeLaenge) return std::nullopt;
  }
  if (code.size() != kCodeLaenge) return std::nullopt;
  // "7k3m q9xh-2wpa" arrives here as "7K3MQ9XH2WPA". Characters outside the set, such as 0, 1 or
  // O, counted towards the twelve and make the code invalid; they are not replaced.
  if (!std::all_of(code.begin(), code.end(), [](char c) { return kZeichen.find(c) != std::string_view::npos; }))
    return std::nullopt;
  return code;
}

// The 48 bytes split into 32 for the key and 16 for the id. A code with its dashes would give
// different values, and a failing scrypt throws instead of returning an error.
KopplungsAbleitung kopplung_ableiten(std::string_view kanonischer_code) {
  std::array<std::uint8_t, 48> bytes{};
  if (EVP_PBE_scrypt(kanonischer_code.data(), kanonischer_code.size(),
                     reinterpret_cast<const unsigned char*>(kSalz.data()), kSalz.size(), kN, kR, kP,
                     kSpeicherHoechstens, bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("scrypt nicht verfügbar");
  KopplungsAbleitung ableitung{abgleich::Schluessel(std::span(bytes).first<32>()),
                               platform::hex_lower(std::span(bytes).subspan<32, 16>())};
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return ableitung;
}

std::string adresse_zu_host(std::string_view adresse) {
  std::string_view text = platform::trim_white_space(adresse);
  if (const auto schema = text.rfind("://"); schema != std::string_view::npos) text.remove_prefix(schema + 3);
  text = text.substr(0, text.find('/'));
  if (const auto doppelpunkt = text.rfind(':'); doppelpunkt != std::string_view::npos) {
    const std::string_view port = text.substr(doppelpunkt + 1);
    const std::string_view davor = text.substr(0, doppelpunkt);
    if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        davor.find(':') == std::string_view::npos)
      text = davor;
  }
  return std::string(text);
}

}  // namespace korvex::kopplung
