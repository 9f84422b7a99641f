#pragma once
// Updating and removing one registered bot: its row gives the name and the
// base address, the address gives the slug on the stored server, and the
// server scripts do the work. A bot that lives elsewhere is never touched on
// the server.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex {
class App;
}

namespace korvex::bot_einrichtung {

inline constexpr std::string_view kWartungZeile = "SELECT name, base_url FROM bot_instances WHERE id = ?1";

// What the update script's run means: nothing for success, else the trader's text.
std::expected<void, std::string> aktualisierung_auswerten(std::string_view name,
                                                          const ssh_eingebaut::ScriptOutput& out);

// What the removal script's run means: whether the server part was removed
// (false: the folder was not the app's), else the trader's text.
std::expected<bool, std::string> entfernung_auswerten(std::string_view name,
                                                      const ssh_eingebaut::ScriptOutput& out);

// The command: the update script for the bot's slug (180 s), "bot_updated"
// or "bot_update_failed" once the script ran, and `waechter_aktiv` from any
// output that came back. Errors before the run leave no entry.
std::expected<void, std::string> bot_aktualisieren(App& app, AppState& state, std::int64_t id,
                                                   server_skripte::SkriptLaeufer& laeufer);

// The command: the removal script (120 s) when the bot lives on the stored
// server, then the registry row. True when the server part was removed too.
// A failed server part writes "bot_remove_failed" and keeps the row.
std::expected<bool, std::string> bot_entfernen(App& app, AppState& state, std::int64_t id,
                                               server_skripte::SkriptLaeufer& laeufer);

}  // namespace korvex::bot_einrichtung
