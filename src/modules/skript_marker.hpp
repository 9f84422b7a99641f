#pragma once
// Reading what a server script printed: its standard output line by line
// ("\n" ends a line, a "\r" right before it is dropped), whole-line markers
// such as "FERTIG", prefix markers such as "SCHRITT " or "TLSABDRUCK ", and
// the step lines shown to the trader. Every caller of the script runner reads
// its markers through these, so all of them split lines the same way.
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

}  // namespace korvex::skript_marker
