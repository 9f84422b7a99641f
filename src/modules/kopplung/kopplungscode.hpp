#pragma once
// The one-time pairing code: 12 characters of a 31-character set (digits 2–9
// and the upper-case letters without I, L and O), shown as three groups of
// four. Both computers derive the package's key and id from the canonical
// code alone; the code itself never reaches the server.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/abgleich/schluessel.hpp"

namespace korvex::kopplung {

inline constexpr std::string_view kZeichen = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLaenge = 12;
// Shown in the message for a code of the wrong form.
inline constexpr std::string_view kBeispielCode = "7K3M-Q9XH-2WPA";

// Display form ("XXXX-XXXX-XXXX") from 12 random bytes, or "Kein Zufall verfügbar.".
std::expected<std::string, std::string> kopplungscode_erzeugen();
// The display form of these bytes: each byte modulo 31 picks a character.
std::string kopplungscode_aus_bytes(std::span<const std::uint8_t, kCodeLaenge> bytes);

// The canonical code (12 characters, upper case, no separators) of a typed
// text: only ASCII letters and digits count, everything else is dropped.
// Nothing when they are not exactly 12 characters of the set.
std::optional<std::string> kopplungscode_pruefen(std::string_view text);

// What both computers derive from the canonical code, in one slow step.
struct KopplungsAbleitung {
  abgleich::Schluessel schluessel;  // seals and opens the package
  std::string paket_id;             // 32 lower-case hex digits: the package's name on the server
};
KopplungsAbleitung kopplung_ableiten(std::string_view kanonischer_code);

// The host of a typed server address: trimmed, without scheme, path and a
// numeric port; a text with several colons (bare IPv6) stays whole. No check.
std::string adresse_zu_host(std::string_view adresse);

}  // namespace korvex::kopplung
