/*
 * Creates random tokens as hex text and compares two of them. A failing random source throws, so a
 * caller never receives a predictable token.
 */
#include "shell/random_token.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace korvex::shell {

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("Zufallsquelle nicht verfügbar");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high half comes first, so byte 0x3c gives "3c".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool same_token(std::string_view a, std::string_view b) {
  // The length is compared first because CRYPTO_memcmp reads the same number of bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvex::shell
