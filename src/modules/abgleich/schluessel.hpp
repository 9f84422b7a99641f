#pragma once
// A 32-byte secret key (the sync key, a pairing package's key). It wipes its
// bytes when it goes and has no formatter, no JSON form and no stream output,
// so it cannot end up in a log line, a database row or a reply to the page.
#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvex::abgleich {

class Schluessel {
 public:
  static constexpr std::size_t kLaenge = 32;

  explicit Schluessel(std::span<const std::uint8_t, kLaenge> bytes) {
    for (std::size_t i = 0; i < kLaenge; ++i) bytes_[i] = bytes[i];
  }
  Schluessel(const Schluessel&) = default;
  Schluessel& operator=(const Schluessel&) = default;
  ~Schluessel() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  std::span<const std::uint8_t, kLaenge> bytes() const { return bytes_; }

  friend bool operator==(const Schluessel& a, const Schluessel& b) {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), kLaenge) == 0;
  }

 private:
  std::array<std::uint8_t, kLaenge> bytes_{};
};

// Clears a text that held key material (or what it protects) when it goes.
struct Wischen {
  std::string& text;
  ~Wischen() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace korvex::abgleich
