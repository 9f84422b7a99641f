#pragma once
// SHA-256, HMAC-SHA256 and lower-case hex, the digests every caller shares.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvex::platform {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);
Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::string_view bytes);

// Two lower-case hex digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace korvex::platform
