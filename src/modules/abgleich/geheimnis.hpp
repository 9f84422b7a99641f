#pragma once
// The sync key that all paired computers share, kept in the credential store
// under `abgleich_geheimnis` as standard Base64 (44 characters). A computer
// is paired exactly when a well-formed key is stored there.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "modules/abgleich/schluessel.hpp"

namespace korvex::abgleich {

inline constexpr std::string_view kGeheimnisEintrag = "abgleich_geheimnis";

// The stored key; nothing when none is stored, the store cannot be read, or
// the text (trimmed of Unicode white space) is not canonical Base64 of
// exactly 32 bytes. Never an error: nothing means not paired.
std::optional<Schluessel> abgleich_geheimnis_laden();

// The stored key unchanged, or a fresh one from the system's random source
// stored in place of a missing or malformed entry. Errors: "Kein Zufall
// verfügbar." or the store's own text (nothing is kept then).
std::expected<Schluessel, std::string> abgleich_geheimnis_anlegen();

// Stores the key, replacing any stored one; the store's text on failure.
std::expected<void, std::string> abgleich_geheimnis_speichern(const Schluessel& schluessel);

// A fresh key from the system's random source, or "Kein Zufall verfügbar.".
std::expected<Schluessel, std::string> zufaelliger_schluessel();

}  // namespace korvex::abgleich
