#pragma once
// The system prompt of every assistant question: the built-in handbook, the
// current status text and a chart context, joined in a fixed order so that
// the handbook stays a byte-identical head for the API's prompt cache.
#include <optional>
#include <string>
#include <string_view>

namespace korvex::claude_stand {

inline constexpr std::string_view kHandbuchDatei = "handbuch/claude_handbuch.md";
inline constexpr std::string_view kKeinChartKontext =
    "Es liegt kein Chart-Kontext vor. Frage nach Symbol und Timeframe, wenn sie für die Antwort nötig sind.";

// The handbook as built into the program (German Markdown, ends with a line feed).
std::string_view claude_handbuch();

// The chart part: the fixed no-context text, the context unchanged when it is
// no JSON, else three lines of symbol, timeframe and active studies.
std::string chart_teil(const std::optional<std::string>& chart_context);

std::string build_claude_system_prompt(const std::optional<std::string>& chart_context, std::string_view status_text);

}  // namespace korvex::claude_stand
