#pragma once
// Publishing a pairing package from the computer that already reaches the
// server: one reconciliation run, the package sealed under the key of a fresh
// code, left on the server for nginx to serve under "/kopplung/" for ten
// minutes. The code goes to the page and nowhere else.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "modules/abgleich/lauf.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex {
class App;
}

namespace korvex::kopplung {

inline constexpr std::string_view kOrdner = "/var/www/korvex-kopplung";
inline constexpr std::string_view kNginxSchnipsel = "/etc/nginx/korvex-bots.d/kopplung.conf";
inline constexpr std::int64_t kGueltigMs = 600'000;

inline constexpr std::string_view kKeinServerSchluessel = "Kopplung: Der Schlüssel des Servers ließ sich nicht lesen.";
inline constexpr std::string_view kCodeUngueltig = "Kopplung: Code ungültig";
inline constexpr std::string_view kNichtAbgelegt = "Kopplung: Paket ließ sich nicht ablegen. ";
inline constexpr std::string_view kKeinAppSchluessel = "Die App hat noch keinen Schlüssel.";

struct KopplungsCode {
  std::string code;  // display form
  std::int64_t gueltig_bis_ms = 0;
};
void to_json(nlohmann::ordered_json& out, const KopplungsCode& code);

// The server's Ed25519 host key as type and key, one line.
std::string host_schluessel_skript();

// The script that installs the nginx snippet when it is missing (a snippet
// nginx refuses is removed again: "NGINX_FEHLER", exit 5), then writes the
// package (Base64 lines, each ending with a line feed) through a ".neu" copy,
// schedules its deletion and answers "KOPPLUNG_OK". A copy left by a failure
// is removed on exit, so a failed publish leaves no package.
std::string veroeffentlichungsskript(std::string_view paket_id, std::string_view base64_zeilen);

using AbgleichLauf = std::function<std::expected<abgleich::AbgleichErgebnis, std::string>()>;

struct StartTeile {
  App& app;
  server_skripte::SkriptLaeufer& laeufer;
  AbgleichLauf lauf;
  abgleich::Wanduhr jetzt = abgleich::systemzeit_ms;
};

// Blocks on SSH and the derivation: run it on a worker thread.
std::expected<KopplungsCode, std::string> kopplung_starten(StartTeile teile);
// The application's own runner, reconciliation and clock.
std::expected<KopplungsCode, std::string> kopplung_starten(App& app);

}  // namespace korvex::kopplung
