#pragma once
// The command that prepares the trader's server for bots: the preparation
// script run once, its step lines for the page, the fingerprint of the
// server's HTTPS site stored as the bots' pin (so the bots' self-signed
// certificate is trusted because SSH vouched for it, not on first use), and
// the settings that say the server is prepared and whether its watcher runs.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex {
class App;
}

namespace korvex::bot_einrichtung {

// The first "TLSABDRUCK " line only: its rest trimmed, without ":", A–F
// lower-cased; the fingerprint when that is 64 digits or a–f, else none.
std::optional<std::string> tls_abdruck_lesen(std::string_view ausgabe);

// The step lines when the run succeeded (code 0 and a "FERTIG" step line);
// otherwise "Vorbereiten gescheitert (Code {0}).\n{1}\n{2}": the step lines
// and the last six lines of standard error.
std::expected<std::vector<std::string>, std::string> vorbereitung_auswerten(const ssh_eingebaut::ScriptOutput& out);

// The command. Nothing is stored when the run failed or the pin cannot be
// stored; a missing or unreadable fingerprint leaves the pin as it is.
std::expected<std::vector<std::string>, std::string> server_vorbereiten(App& app,
                                                                        server_skripte::SkriptLaeufer& laeufer);

}  // namespace korvex::bot_einrichtung
