/*
 * Turns the carried templates into finished script text by plain string replacement. `getragen`
 * supplies the raw template; `ersetzen` and `zeile_ersetzen` then change a string in place, one
 * placeholder per call, so a later call also searches what an earlier one put in.
 * `bloecke_einsetzen` instead builds a new string line by line and never looks at inserted text
 * again.
 */
#include "modules/server_skripte/skript_text.hpp"

#include <stdexcept>

#include "shell/embedded_files.hpp"

namespace korvex::server_skripte {

std::string_view getragen(std::string_view name) {
  const auto text = shell::embedded_file(name);
  // The build carries server/; a missing file is a broken build, not a runtime case.
  if (!text) throw std::logic_error(std::string(name) + " fehlt im Programm");
  return *text;
}

void ersetzen(std::string& text, std::string_view platzhalter, std::string_view wert) {
  // The search resumes behind the inserted value, so a `wert` that contains `platzhalter` itself
  // cannot make the loop run forever.
  for (auto at = text.find(platzhalter); at != std::string::npos; at = text.find(platzhalter, at + wert.size()))
    text.replace(at, platzhalter.size(), wert);
}

void zeile_ersetzen(std::string& text, std::string_view platzhalter, std::string_view block) {
  ersetzen(text, std::string(platzhalter) + "\n", block);
}

std::string bloecke_einsetzen(std::string_view vorlage,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> bloecke) {
  std::string text;
  while (!vorlage.empty()) {
    const auto ende = vorlage.find('\n');
    const std::string_view zeile = vorlage.substr(0, ende);
    bool ersetzt = false;
    for (const auto& [platzhalter, block] : bloecke)
      if (zeile == platzhalter) {
        text += block;
        ersetzt = true;
        break;
      }
    if (!ersetzt) {
      text += zeile;
      // Only a line that had a newline gets one back, so a template without a final newline keeps
      // that form.
      if (ende != std::string_view::npos) text += '\n';
    }
    vorlage.remove_prefix(ende == std::string_view::npos ? vorlage.size() : ende + 1);
  }
  return text;
}

}  // namespace korvex::server_skripte
