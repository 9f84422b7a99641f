#pragma once
// An Ed25519 key pair made for one test, in the forms the updater reads:
// the public key as the Base64 of its PEM text, signatures as the Base64 of
// the raw 64 bytes.
#include <openssl/types.h>

#include <string>
#include <string_view>

namespace korvex::test {

class UpdateSigner {
 public:
  UpdateSigner();
  ~UpdateSigner();
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  // 152 characters.
  std::string pubkey_base64() const;
  // The raw 64-byte signature of `bytes`.
  std::string sign_raw(std::string_view bytes) const;
  std::string sign(std::string_view bytes) const;  // Base64 of sign_raw

 private:
  EVP_PKEY* key_ = nullptr;
};

}  // namespace korvex::test
