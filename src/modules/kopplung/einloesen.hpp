#pragma once
// Redeeming a pairing code on a new computer: the package fetched over HTTPS
// from the server's bot site, opened with the key of the code, its server
// access and sync key taken over, the package removed and one reconciliation
// run that brings the other computer's state here.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "modules/kopplung/veroeffentlichen.hpp"

namespace korvex::kopplung {

inline constexpr std::string_view kCodeUnbekannt =
    "Code unbekannt oder abgelaufen. Auf dem anderen Gerät einen neuen Code holen.";
inline constexpr std::string_view kCodePasstNicht = "Code passt nicht zu diesem Server.";
inline constexpr std::string_view kPaketUnvollstaendig = "Kopplung: Paket unvollständig.";

struct KopplungsErgebnis {
  std::uint64_t uebernommen = 0;
};
void to_json(nlohmann::ordered_json& out, const KopplungsErgebnis& ergebnis);

// "Der Code hat 12 Zeichen, z. B. …".
std::string code_form_text();

// The package's address on the host's bot site (port 443).
std::string paket_adresse(std::string_view host, std::string_view paket_id);

// The stages, for whoever measures them: "abgeleitet" after the derivation,
// "geholt" after the fetch, "gespeichert" once everything is stored.
using Abschnitt = std::function<void(std::string_view name)>;

struct EinloeseTeile {
  App& app;
  // Reaches the server target just stored (removal of the package, beside
  // the closing run: it must allow overlapping runs).
  server_skripte::SkriptLaeufer& laeufer;
  AbgleichLauf lauf;
  Abschnitt abschnitt = {};
};

// Blocks on the network and the derivation: run it on a worker thread.
std::expected<KopplungsErgebnis, std::string> kopplung_einloesen(EinloeseTeile teile, std::string_view adresse,
                                                                 std::string_view code);
std::expected<KopplungsErgebnis, std::string> kopplung_einloesen(App& app, std::string_view adresse,
                                                                 std::string_view code);

}  // namespace korvex::kopplung
