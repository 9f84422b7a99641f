/*
 * Loads, creates and stores the sync key as Base64 text in the credential store. Creating returns
 * the stored key if there is one; otherwise it draws random bytes and hands the new key out only
 * once it has been written.
 */
#include "modules/abgleich/geheimnis.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/base64.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::abgleich {

std::optional<Schluessel> abgleich_geheimnis_laden() {
  auto gelesen = credential_store::read_credential(kGeheimnisEintrag);
  if (!gelesen || !*gelesen) return std::nullopt;
  std::string& text = **gelesen;
  Wischen text_weg{text};
  auto bytes = platform::base64::decode(platform::trim_white_space(text));
  if (!bytes) return std::nullopt;
  Wischen bytes_weg{*bytes};
  // The span below has a fixed length and does not check it itself, so other sizes must be turned
  // away first.
  if (bytes->size() != Schluessel::kLaenge) return std::nullopt;
  return Schluessel(std::span<const std::uint8_t, Schluessel::kLaenge>(
      reinterpret_cast<const std::uint8_t*>(bytes->data()), Schluessel::kLaenge));
}

std::expected<Schluessel, std::string> zufaelliger_schluessel() {
  std::array<std::uint8_t, Schluessel::kLaenge> bytes{};
  // `RAND_bytes` reports success with 1 only; after any other result the array must not become a
  // key.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::unexpected(std::string(kKeinZufall));
  Schluessel schluessel(bytes);
  // Unlike a plain memset, this call is not optimised away for a buffer that is no longer read.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return schluessel;
}

std::expected<Schluessel, std::string> abgleich_geheimnis_anlegen() {
  if (auto gespeichert = abgleich_geheimnis_laden()) return *gespeichert;
  auto neu = zufaelliger_schluessel();
  if (!neu) return neu;
  if (auto geschrieben = abgleich_geheimnis_speichern(*neu); !geschrieben)
    return std::unexpected(std::move(geschrieben.error()));
  return neu;
}

std::expected<void, std::string> abgleich_geheimnis_speichern(const Schluessel& schluessel) {
  const auto bytes = schluessel.bytes();
  std::string text = platform::base64::encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  Wischen text_weg{text};
  return credential_store::write_credential(kGeheimnisEintrag, text);
}

}  // namespace korvex::abgleich
