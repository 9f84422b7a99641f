/*
 * Decodes the configured key and the signature, then has OpenSSL check the signature over the
 * package bytes. The key is dealt with first, so a wrong key is reported before a wrong signature,
 * and the package is touched only once both are usable. OpenSSL's objects sit in unique_ptr with
 * the deleters below, so each early return frees what was made until then.
 */
#include "modules/updater/package_signature.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/base64.hpp"

namespace korvex::updater {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr std::size_t kSignatureBytes = 64;

}  // namespace

std::expected<void, std::string> verify_package(std::string_view package, std::string_view signature_base64,
                                                std::string_view pubkey_base64) {
  auto pem = platform::base64::decode(pubkey_base64);
  if (!pem) return std::unexpected("the public key is not valid base64: " + pem.error());
  // The BIO reads straight from the buffer of pem and makes no copy, so pem has to outlive it.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  if (!bio) return std::unexpected("the public key could not be read");
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return std::unexpected("the public key is not a PEM public key");
  // PEM can hold RSA or EC keys too, and those parse here as well; the 64-byte length and the call
  // without a digest below fit Ed25519 only.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::unexpected("the public key is not an Ed25519 key");

  auto signature = platform::base64::decode(signature_base64);
  if (!signature)
    return std::unexpected("The signature could not be decoded, please check if it is a valid base64 string: " +
                           signature.error());
  if (signature->size() != kSignatureBytes)
    return std::unexpected("The signature is " + std::to_string(signature->size()) + " bytes long, expected 64");

  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // named here.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return std::unexpected("the signature check could not be set up");
  // Ed25519 signs the message itself: one call over all bytes, and only 1 accepts.
  const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                       signature->size(), reinterpret_cast<const unsigned char*>(package.data()),
                                       package.size());
  // OpenSSL may return a negative number for an error, which a plain truth test would take for
  // success.
  if (verdict != 1) return std::unexpected("Signature verification failed: the package does not match its signature");
  return {};
}

}  // namespace korvex::updater
