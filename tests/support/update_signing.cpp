/*
 * Holds one generated key for the life of the object: the private half signs, the public half is
 * exported as text. Signatures therefore verify only against pubkey_base64 of the same signer.
 * Failing OpenSSL calls end in a runtime_error.
 */
#include "support/update_signing.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

#include "platform/base64.hpp"

namespace korvex::test {

UpdateSigner::UpdateSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("Ed25519 key pair could not be made");
}

UpdateSigner::~UpdateSigner() { EVP_PKEY_free(key_); }

std::string UpdateSigner::pubkey_base64() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_) != 1) throw std::runtime_error("public key not writable");
  char* data = nullptr;
  // data points into the BIO's own buffer and has no terminating zero, so it is encoded by size
  // while bio still lives.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return platform::base64::encode(std::string_view(data, static_cast<std::size_t>(size)));
}

std::string UpdateSigner::sign_raw(std::string_view bytes) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest stays null because Ed25519 hashes internally; it also signs in one call, without
  // update steps.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1)
    throw std::runtime_error("signing not set up");
  std::string signature(64, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written.
  std::size_t length = signature.size();
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw std::runtime_error("signing failed");
  signature.resize(length);
  return signature;
}

std::string UpdateSigner::sign(std::string_view bytes) const { return platform::base64::encode(sign_raw(bytes)); }

}  // namespace korvex::test
