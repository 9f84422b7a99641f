#pragma once
// Reading what a server script printed: its standard output line by line
// ("\n" ends a line, a "\r" right before it is dropped), whole-line markers
// such as "FERTIG", prefix markers such as "SCHRITT " or "TLSABDRUCK ", and
// the step lines shown to the trader. Every caller of the script runner reads
// its markers through these, so all of them split lines the same way.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::skript_marker {

// The lines of the text; a final "\n" does not make an empty last line.
std::vector<std::string_view> skript_zeilen(std::string_view text);

// True when some line equals `zeile` exactly ("FERTIG " with a blank is not "FERTIG").
bool hat_zeile(std::string_view text, std::string_view zeile);

// The rest of the first line that begins with `praefix` (exact, case-sensitive),
// untrimmed; later lines are not looked at. Nothing when no line begins with it.
std::optional<std::string_view> nach_praefix(std::string_view text, std::string_view praefix);

// Like `nach_praefix`, trimmed of white space; "—" when no line begins with
// the prefix or nothing is left after it.
std::string line_value(std::string_view text, std::string_view praefix);

// The step lines of a script's output, in order: lines beginning with
// "SCHRITT " (that prefix removed as often as it repeats), lines beginning
// with "FEHLER " (kept whole), and lines that are exactly "FERTIG".
std::vector<std::string> schritte_lesen(std::string_view text);

// The marker lines the server scripts print. A whole-line marker matches a
// line that equals it; a prefix marker matches a line that begins with it.
// `exit_code` is the code a script ends with after printing it (none: the
// marker does not end the script by itself).
struct Marker {
  std::string_view text;
  bool prefix = false;
  std::optional<std::int32_t> exit_code;
};

inline constexpr Marker kFertig{"FERTIG", false, 0};
inline constexpr Marker kSchritt{"SCHRITT ", true, std::nullopt};
inline constexpr Marker kFehler{"FEHLER ", true, std::nullopt};  // 5 in the preparation script
inline constexpr Marker kNichtVonDerApp{"NICHT_VON_DER_APP", false, 0};
inline constexpr Marker kSchonDa{"SCHON_DA", false, 3};
inline constexpr Marker kNichtVorbereitet{"NICHT_VORBEREITET", false, 4};
inline constexpr Marker kNginxFehler{"NGINX_FEHLER", false, 5};  // the removal goes on after it
inline constexpr Marker kPortBelegt{"PORT_BELEGT", false, 6};
inline constexpr Marker kDienstStartetNicht{"DIENST_STARTET_NICHT", false, 7};
inline constexpr Marker kWegBelegt{"WEG_BELEGT", false, 8};
inline constexpr Marker kWegAntwortetNicht{"WEG_ANTWORTET_NICHT ", true, 9};
inline constexpr Marker kPositionOffen{"POSITION_OFFEN", false, 10};
inline constexpr Marker kPasswortFehlt{"PASSWORT_FEHLT", false, 11};
// update: the earlier version came back after a failed update but does not run either
inline constexpr Marker kZurueckGescheitert{"ZURUECK_GESCHEITERT", false, 12};
// credential push: another push holds the server's lock
inline constexpr Marker kUebertragungLaeuft{"UEBERTRAGUNG_LAEUFT", false, 13};
inline constexpr Marker kBremseUebersprungen{"BREMSE_UEBERSPRUNGEN", false, std::nullopt};
inline constexpr Marker kTlsAbdruck{"TLSABDRUCK ", true, std::nullopt};
inline constexpr Marker kPanelBots{"PANEL_BOTS ", true, std::nullopt};

// The panel set-up's own lines: its login check failed (code 10 there), and
// the server runs without the jail (the set-up goes on).
inline constexpr Marker kAnmeldungGehtNicht{"ANMELDUNG_GEHT_NICHT ", true, 10};
inline constexpr Marker kSperreFehlt{"SPERRE_FEHLT", false, std::nullopt};

inline constexpr std::array kMarkerTabelle = {
    kFertig,    kSchritt,           kFehler,   kNichtVonDerApp,    kSchonDa,       kNichtVorbereitet,
    kNginxFehler, kPortBelegt,      kDienstStartetNicht, kWegBelegt, kWegAntwortetNicht, kPositionOffen,
    kPasswortFehlt, kZurueckGescheitert, kUebertragungLaeuft, kBremseUebersprungen, kTlsAbdruck, kPanelBots};

// True when some line of the text matches the marker.
bool hat_marker(std::string_view text, const Marker& marker);

// A script succeeded exactly when it ended with code 0 and printed "FERTIG".
bool fertig(std::string_view text, std::int32_t exit_code);

// The marker of the table that ends a script with this code and stands in
// its output, first in table order; none for a code no printed marker
// explains (a command that failed under "set -e", or 0 without "FERTIG").
std::optional<Marker> ausgang_lesen(std::string_view text, std::int32_t exit_code);

// What the watcher lines of a script say about the watcher.
enum class WaechterStand { an, aus, unbekannt };

// Off when any line begins with "FEHLER Wächter", else on when any line
// begins with "SCHRITT Wächter", else unknown. The weekly-check lines match
// neither prefix.
WaechterStand waechter_stand_lesen(std::string_view text);

}  // namespace korvex::skript_marker
