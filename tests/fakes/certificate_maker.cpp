/*
 * Builds a certificate in memory around a fresh key, signs it and writes both as PEM files,
 * returning their paths with the certificate's SHA-256. Self-signed certificates and authorities
 * sign with their own key; issued ones take the name and key of the authority kept from the last
 * authority() call, which must therefore come first. An OpenSSL or file step that fails a check
 * ends in a runtime_error.
 */
#include "fakes/certificate_maker.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace korvex::test {
namespace {

// These deleters free the OpenSSL objects when a failed check throws halfway through.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate maker: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The context carries issuer and subject because the key identifier extensions are computed from
// those certificates.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so this one still has to be freed.
  X509_EXTENSION_free(extension);
}

// Signed by `issuer_key`; the issuer's name from `issuer` (itself when null).
Cert make(EVP_PKEY* key, const CertificateSpec& spec, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "x509");
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial needs no leading zero byte in DER and fits in 16 bytes.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Both offsets count from now: the default -1 hour becomes -3600, and a negative not_after makes
  // a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(spec.not_before.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(spec.not_after.count()));
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.common_name.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* issuer_cert = issuer ? issuer : cert.get();
  if (spec.authority) {
    add_extension(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer_cert, NID_ext_key_usage, "serverAuth");
  }
  // Hashes the subject's public key, so X509_set_pubkey must have run before. An issued
  // certificate's authority key identifier is then taken from this extension in the issuer.
  add_extension(cert.get(), issuer_cert, NID_subject_key_identifier, "hash");
  if (issuer) add_extension(cert.get(), issuer_cert, NID_authority_key_identifier, "keyid:always");
  if (!spec.names.empty()) {
    std::string names;
    for (const auto& n : spec.names) names += (names.empty() ? "" : ",") + n;
    add_extension(cert.get(), issuer_cert, NID_subject_alt_name, names);
  }
  // Signing comes last because the signature covers all fields and extensions set above.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string fingerprint(X509* cert) {
  unsigned char digest[32];
  unsigned int length = 0;
  check(X509_digest(cert, EVP_sha256(), digest, &length) == 1 && length == 32, "digest");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// Files of the same name are overwritten, so each certificate in a folder needs its own name.
MadeCertificate write(const std::filesystem::path& folder, const std::string& name, X509* cert, EVP_PKEY* key) {
  MadeCertificate made{{folder / (name + ".pem"), folder / (name + ".key")}, fingerprint(cert)};
  FILE* out = std::fopen(made.files.certificate.c_str(), "w");
  check(out && PEM_write_X509(out, cert) == 1, "write certificate");
  std::fclose(out);
  out = std::fopen(made.files.key.c_str(), "w");
  // Without a cipher the key is written unencrypted and loads without a passphrase.
  check(out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
  std::fclose(out);
  return made;
}

}  // namespace

struct CertificateMaker::Authority {
  Key key;
  Cert cert;
};

CertificateMaker::CertificateMaker(std::filesystem::path folder) : folder_(std::move(folder)) {}
// Defaulted here because unique_ptr needs the complete Authority type to delete it.
CertificateMaker::~CertificateMaker() = default;

MadeCertificate CertificateMaker::self_signed(const std::string& name, const CertificateSpec& spec) {
  Key key = new_key();
  Cert cert = make(key.get(), spec, nullptr, key.get());
  return write(folder_, name, cert.get(), key.get());
}

MadeCertificate CertificateMaker::authority(const std::string& name) {
  CertificateSpec spec;
  spec.names.clear();
  spec.common_name = "Korvex Test-Anker " + name;
  spec.authority = true;
  auto made = std::make_unique<Authority>();
  made->key = new_key();
  made->cert = make(made->key.get(), spec, nullptr, made->key.get());
  auto files = write(folder_, name, made->cert.get(), made->key.get());
  // Replaced only once the files are written, so a failure keeps the previous authority. Later
  // issued() calls chain to the new one.
  authority_ = std::move(made);
  return files;
}

MadeCertificate CertificateMaker::issued(const std::string& name, const CertificateSpec& spec) {
  check(authority_ != nullptr, "no authority made yet");
  Key key = new_key();
  Cert cert = make(key.get(), spec, authority_->cert.get(), authority_->key.get());
  return write(folder_, name, cert.get(), key.get());
}

}  // namespace korvex::test
