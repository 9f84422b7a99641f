#pragma once
// The scripts that install, update and remove one bot on the trader's server,
// and the step that rebuilds the browser control panel's list of bots. Each
// script checks the server first and refuses with a marker line and exit
// code before it changes anything; a change that can break a running bot is
// tested and rolled back. Install and update end with the watcher fragment.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "modules/bot_einrichtung/neuer_bot.hpp"

namespace korvex::server_skripte {

// One file of a bot's program, by its name in the bot's folder.
struct Programmdatei {
  std::string name;
  std::string inhalt;
};

// bot.py, webhook.py, texte.py, boerse.py, zirpel_abfrage.py as this version
// carries them, in the order the scripts upload them.
std::vector<Programmdatei> bot_programm();

// "python3 - <<'KORVEX_PY'", the panel list generator, "KORVEX_PY": writes
// /opt/korvex-bots/panel/config.js (640 root:www-data, else 644) through a
// ".neu" copy and prints "PANEL_BOTS " + the number of bots written. Pasted
// by the install and removal scripts and by the panel set-up.
std::string panel_konfig_schritt();

// The install script for checked settings and the bot's config.json text.
// The content checks run first and their refusal comes back unchanged; the
// slug and port come from the settings.
std::expected<std::string, std::string> installationsskript_bauen(const bot_einrichtung::BotVorgaben& settings,
                                                                  std::string_view config);

// The update script: this version's program, with the earlier one back when
// the new one does not run. Refuses a slug that is no bot's.
std::expected<std::string, std::string> aktualisierungsskript_bauen(std::string_view slug);
// The same for a given program (a test brings one that never starts).
std::expected<std::string, std::string> aktualisierungsskript_bauen(std::string_view slug,
                                                                    const std::vector<Programmdatei>& programm);

// The removal script; it refuses while the bot holds a position. Refuses a
// slug that is no bot's.
std::expected<std::string, std::string> entfernungsskript_bauen(std::string_view slug);

}  // namespace korvex::server_skripte
