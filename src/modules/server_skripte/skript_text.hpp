#pragma once
// Building script texts from the templates in server/: the carried text of a
// file and the placeholder replacements every script builder uses.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace korvex::server_skripte {

// The text of a file the program carries from server/ (e.g. "server/bot.py").
std::string_view getragen(std::string_view name);

// Every occurrence of `platzhalter` becomes `wert`.
void ersetzen(std::string& text, std::string_view platzhalter, std::string_view wert);

// The placeholder's whole line becomes `block` (which ends in its own newline).
void zeile_ersetzen(std::string& text, std::string_view platzhalter, std::string_view block);

// Each line of `vorlage` that is exactly one of the placeholders becomes its
// block (which ends in its own newline). One pass: an inserted text (a
// trader's config, a program file) is never searched for placeholders.
std::string bloecke_einsetzen(std::string_view vorlage,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> bloecke);

}  // namespace korvex::server_skripte
