/*
 * Wraps OpenSSL's digest and MAC calls and turns their failures into exceptions. HmacSha256
 * prepares one keyed context in its constructor, and each call works on a duplicate of it.
 */
#include "platform/digest.hpp"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <stdexcept>

namespace korvex::platform {

Sha256 sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 nicht verfügbar");
  return out;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  keyed_ = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  // The context holds its own reference to the algorithm, so this one can go at once.
  EVP_MAC_free(mac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  if (!keyed_ || EVP_MAC_init(keyed_, key.data(), key.size(), params) != 1) {
    // A throwing constructor gets no destructor call, so the context is freed here; freeing null
    // does nothing.
    EVP_MAC_CTX_free(keyed_);
    throw std::runtime_error("HMAC-SHA256 nicht verfügbar");
  }
}

HmacSha256::~HmacSha256() { EVP_MAC_CTX_free(keyed_); }

Sha256 HmacSha256::operator()(std::string_view bytes) const {
  Sha256 out{};
  std::size_t length = 0;
  // Finishing a MAC uses up its context, so the keyed original stays untouched for the next text.
  // A failed duplicate is null and skips the steps below.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(keyed_);
  const bool ok = ctx && EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1 && length == out.size();
  EVP_MAC_CTX_free(ctx);
  if (!ok) throw std::runtime_error("HMAC-SHA256 nicht verfügbar");
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0x4f becomes "4f".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace korvex::platform
