/*
 * Joins the built-in handbook, a status text and a chart section into one prompt string. The chart
 * section is parsed leniently: text_member and studies_of put German placeholder words where a
 * value is absent or has the wrong type, so JSON of an unexpected shape still gives three complete
 * lines.
 */
#include "modules/claude_stand/system_prompt.hpp"

#include <nlohmann/json.hpp>

#include "platform/utf8_text.hpp"
#include "shell/embedded_files.hpp"

namespace korvex::claude_stand {
namespace {

// No conversion takes place: {"timeframe": 60} holds a number and so gives "unbekannt", as a
// missing key does.
std::string text_member(const nlohmann::json& value, const char* key) {
  if (value.is_object()) {
    auto found = value.find(key);
    if (found != value.end() && found->is_string()) return found->get<std::string>();
  }
  return "unbekannt";
}

std::string studies_of(const nlohmann::json& value) {
  std::string studies;
  if (value.is_object()) {
    auto found = value.find("studies");
    if (found != value.end() && found->is_array()) {
      for (const auto& study : *found) {
        if (!study.is_object()) continue;
        auto name = study.find("name");
        if (name == study.end() || !name->is_string()) continue;
        // The separator depends on the text gathered so far, not on the position, so skipped
        // entries leave no stray comma: names "RSI", 5, "EMA" give "RSI, EMA".
        if (!studies.empty()) studies += ", ";
        studies += name->get_ref<const std::string&>();
      }
    }
  }
  return studies.empty() ? std::string("keine") : studies;
}

}  // namespace

std::string_view claude_handbuch() {
  // Looked up once per process; without the embedded file the view is empty and the prompt begins
  // with the status heading.
  static const std::string_view text = shell::embedded_file(kHandbuchDatei).value_or(std::string_view());
  return text;
}

std::string chart_teil(const std::optional<std::string>& chart_context) {
  if (!chart_context || platform::trim_white_space(*chart_context).empty()) return std::string(kKeinChartKontext);
  // The false turns off exceptions, so a parse error comes back as a discarded value. Valid JSON
  // that is no object, such as 42, goes on to the placeholders.
  const auto value = nlohmann::json::parse(*chart_context, nullptr, false);
  if (value.is_discarded()) return *chart_context;
  return "- Symbol: " + text_member(value, "symbol") + "\n- Timeframe: " + text_member(value, "timeframe") +
         "\n- Aktive Indikatoren: " + studies_of(value);
}

std::string build_claude_system_prompt(const std::optional<std::string>& chart_context, std::string_view status_text) {
  std::string prompt(claude_handbuch());
  prompt += "\n\n## Stand der App (automatisch mitgeschickt, nur Ja/Nein und Anzahlen)\n";
  prompt += status_text;
  prompt += "\n\n## Strategien\nDu bist außerdem ein Experte für Trading-Strategien.\nAktueller Chart-Kontext:\n";
  prompt += chart_teil(chart_context);
  prompt += "\n\nAntworte präzise und in der Sprache des Nutzers.";
  return prompt;
}

}  // namespace korvex::claude_stand
