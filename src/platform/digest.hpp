#pragma once
// SHA-256, HMAC-SHA256 and lower-case hex, the digests every caller shares.
#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvex::platform {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);
// HMAC-SHA256 under one key for many texts: the algorithm is looked up and
// the key set once, not for every text.
class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t> key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  Sha256 operator()(std::string_view bytes) const;

 private:
  EVP_MAC_CTX* keyed_;
};

// Two lower-case hex digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace korvex::platform
