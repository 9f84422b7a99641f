/*
 * Encrypts a text into one self-contained blob and opens such blobs again through OpenSSL's EVP
 * interface. Both directions get a ready cipher context from the same helper, which is handed the
 * front of the blob as nonce: sealing has just filled those bytes with random data, opening finds
 * them there. A step that fails ends the call with a fixed error text, so no partial result leaves
 * either function.
 */
#include "modules/abgleich/versiegeln.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace korvex::abgleich {
namespace {

using Kontext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* roh(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }
unsigned char* roh(std::string& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

// The cipher with key and nonce set, or nothing when it refuses them.
Kontext vorbereiten(const Schluessel& schluessel, const unsigned char* nonce, bool verschluesseln) {
  Kontext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return Kontext(nullptr, &EVP_CIPHER_CTX_free);
  // No nonce length is set because OpenSSL's default for GCM is 12 bytes, which equals
  // kNonceLaenge.
  const int ok = EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_gcm(), schluessel.bytes().data(), nonce,
                                    verschluesseln ? 1 : 0, nullptr);
  if (ok != 1) return Kontext(nullptr, &EVP_CIPHER_CTX_free);
  return ctx;
}

}  // namespace

std::expected<std::string, std::string> versiegeln(const Schluessel& schluessel, std::string_view klartext) {
  // OpenSSL takes lengths as int. Taking off the 28 extra bytes keeps the whole blob within
  // INT_MAX too.
  if (klartext.size() > static_cast<std::size_t>(INT_MAX) - kNonceLaenge - kTagLaenge)
    return std::unexpected(std::string(kVerschluesselnGescheitert));
  std::string blob(kNonceLaenge + klartext.size() + kTagLaenge, '\0');
  unsigned char* nonce = roh(blob);
  if (RAND_bytes(nonce, static_cast<int>(kNonceLaenge)) != 1) return std::unexpected(std::string(kKeinZufall));
  auto ctx = vorbereiten(schluessel, nonce, true);
  if (!ctx) return std::unexpected(std::string(kSchluesselUngueltig));

  int geschrieben = 0;
  int schluss = 0;
  unsigned char* ziel = nonce + kNonceLaenge;
  // The tag exists only after the final step, so the order is fixed. For 5 bytes of plaintext the
  // blob has 33: ciphertext at 12 to 16, tag from 17.
  if (EVP_EncryptUpdate(ctx.get(), ziel, &geschrieben, roh(klartext), static_cast<int>(klartext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), ziel + geschrieben, &schluss) != 1 ||
      static_cast<std::size_t>(geschrieben + schluss) != klartext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLaenge), ziel + klartext.size()) != 1)
    return std::unexpected(std::string(kVerschluesselnGescheitert));
  return blob;
}

std::expected<std::string, std::string> entsiegeln(const Schluessel& schluessel, std::string_view blob) {
  // Exactly 28 bytes is a sealed empty text and passes; with fewer, the subtraction below would
  // wrap around.
  if (blob.size() < kNonceLaenge + kTagLaenge) return std::unexpected(std::string(kDatenZuKurz));
  const std::size_t laenge = blob.size() - kNonceLaenge - kTagLaenge;
  if (laenge > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string(kEntschluesselnGescheitert));
  auto ctx = vorbereiten(schluessel, roh(blob), false);
  if (!ctx) return std::unexpected(std::string(kSchluesselUngueltig));

  std::string klartext(laenge, '\0');
  // The tag is checked at the end; until then the plaintext is unproven.
  std::string tag(blob.substr(kNonceLaenge + laenge));
  int geschrieben = 0;
  int schluss = 0;
  // The expected tag must be set before the final step, which does the comparison.
  const bool echt =
      EVP_DecryptUpdate(ctx.get(), roh(klartext), &geschrieben, roh(blob) + kNonceLaenge, static_cast<int>(laenge)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLaenge), roh(tag)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), roh(klartext) + geschrieben, &schluss) == 1 &&
      static_cast<std::size_t>(geschrieben + schluss) == laenge;
  if (!echt) {
    // The update step has already written unproven plaintext here, so it is wiped before the
    // memory is released.
    OPENSSL_cleanse(klartext.data(), klartext.size());
    return std::unexpected(std::string(kEntschluesselnGescheitert));
  }
  return klartext;
}

}  // namespace korvex::abgleich
