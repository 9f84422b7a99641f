#pragma once
// The sealed blob of pairing and reconciliation: AES-256-GCM under a 32-byte
// key, stored as a fresh 12-byte nonce, the ciphertext (as long as the
// plaintext) and the 16-byte tag; no associated data. Bytes in std::string.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "modules/abgleich/schluessel.hpp"

namespace korvex::abgleich {

inline constexpr std::size_t kNonceLaenge = 12;
inline constexpr std::size_t kTagLaenge = 16;

inline constexpr std::string_view kSchluesselUngueltig = "Schlüssel ungültig";
inline constexpr std::string_view kKeinZufall = "Kein Zufall verfügbar.";
inline constexpr std::string_view kVerschluesselnGescheitert = "Verschlüsseln gescheitert";
inline constexpr std::string_view kDatenZuKurz = "Daten zu kurz";
inline constexpr std::string_view kEntschluesselnGescheitert =
    "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)";

// Nonce, ciphertext and tag: plaintext length + 28 bytes.
std::expected<std::string, std::string> versiegeln(const Schluessel& schluessel, std::string_view klartext);

// The plaintext, whole or not at all.
std::expected<std::string, std::string> entsiegeln(const Schluessel& schluessel, std::string_view blob);

}  // namespace korvex::abgleich
