/*
 * Splits script output into lines and matches them against markers. Each reading goes through
 * skript_zeilen, directly or by way of nach_praefix and hat_zeile, and hat_marker picks between
 * those two by the marker's kind. The views returned point into the caller's text, which must
 * outlive them; line_value and schritte_lesen return copies.
 */
#include "modules/skript_marker/skript_marker.hpp"

#include "platform/utf8_text.hpp"

namespace korvex::skript_marker {

std::vector<std::string_view> skript_zeilen(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" before a real "\n" is dropped: "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool hat_zeile(std::string_view text, std::string_view zeile) {
  for (auto line : skript_zeilen(text))
    if (line == zeile) return true;
  return false;
}

std::optional<std::string_view> nach_praefix(std::string_view text, std::string_view praefix) {
  for (auto line : skript_zeilen(text))
    if (line.starts_with(praefix)) return line.substr(praefix.size());
  return std::nullopt;
}

std::string line_value(std::string_view text, std::string_view praefix) {
  const auto rest = nach_praefix(text, praefix);
  if (!rest) return "—";
  const auto value = platform::trim_white_space(*rest);
  return value.empty() ? "—" : std::string(value);
}

std::vector<std::string> schritte_lesen(std::string_view text) {
  const std::string_view schritt = kSchritt.text;
  std::vector<std::string> steps;
  for (auto line : skript_zeilen(text)) {
    // "SCHRITT SCHRITT x" becomes the step "x"; a line holding just the prefix still adds an empty
    // step.
    if (line.starts_with(schritt)) {
      while (line.starts_with(schritt)) line.remove_prefix(schritt.size());
      steps.emplace_back(line);
    } else if (line.starts_with("FEHLER ") || line == "FERTIG") {
      steps.emplace_back(line);
    }
  }
  return steps;
}

bool hat_marker(std::string_view text, const Marker& marker) {
  return marker.prefix ? nach_praefix(text, marker.text).has_value() : hat_zeile(text, marker.text);
}

bool fertig(std::string_view text, std::int32_t exit_code) { return exit_code == 0 && hat_marker(text, kFertig); }

std::optional<Marker> ausgang_lesen(std::string_view text, std::int32_t exit_code) {
  // Table order settles shared codes: with code 0 and both "FERTIG" and "NICHT_VON_DER_APP"
  // printed, kFertig is returned. Markers without a code never match here, so code 5 with only a
  // "FEHLER " line gives nothing.
  for (const auto& marker : kMarkerTabelle)
    if (marker.exit_code == exit_code && hat_marker(text, marker)) return marker;
  return std::nullopt;
}

WaechterStand waechter_stand_lesen(std::string_view text) {
  // A failure line wins wherever it stands, so it is looked for over all lines first.
  if (nach_praefix(text, "FEHLER Wächter")) return WaechterStand::aus;
  // Reached only when no failure line was found, so a success line printed before a failure cannot
  // win.
  if (nach_praefix(text, "SCHRITT Wächter")) return WaechterStand::an;
  return WaechterStand::unbekannt;
}

}  // namespace korvex::skript_marker
