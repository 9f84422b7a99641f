#pragma once
// Carries an account's current exchange access to every bot of that account
// on the stored server in one script run: the values travel as a carrier
// file, a merge program puts them into each bot's config.json, and exactly
// the bots that took them are restarted.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex {
class App;
}

namespace korvex::bot_einrichtung {

inline constexpr std::string_view kKontoBots =
    "SELECT name, base_url FROM bot_instances WHERE account_id = ?1 ORDER BY sort_order, id";
inline constexpr std::string_view kZugangTraeger = "/opt/korvex-bots/.zugang-neu.json";
inline constexpr std::string_view kKeinBotDesKontos = "Mit diesem Konto handelt noch kein Bot auf deinem Server.";
inline constexpr std::string_view kUebertragungBelegt =
    "Auf dem Server läuft gerade eine andere Übertragung. Bitte gleich noch einmal.";

struct KontoBot {
  std::string name;
  std::string slug;
};

// The account's access values in config.json's keys: private_key,
// master_address, account_address (every leading "HL:" removed) and
// api_gueltig_bis (null when no end date is stored) for Hyperliquid;
// api_key, api_secret and api_passphrase for another exchange. Or the refusal.
std::expected<nlohmann::ordered_json, std::string> boersen_zugang_laden(AppState& state,
                                                                        std::string_view account_id);

// The restart lines: the units of the slugs the merge printed "OK slug" for,
// read from the result file in one pass and restarted by one systemctl call.
std::string neustart_zeilen_bauen(const std::vector<std::string>& slugs);

// The whole push script; refuses a slug that is no bot's.
std::expected<std::string, std::string> zugangsskript_bauen(const std::vector<KontoBot>& bots,
                                                            const nlohmann::ordered_json& felder);

// The names of the bots whose config.json took the values, in list order.
std::vector<std::string> aktualisierte_bots(const std::vector<KontoBot>& bots, std::string_view stdout_text);

// The command. The database lock is held only for the reads and the entry.
std::expected<std::vector<std::string>, std::string> konto_an_bots(App& app, AppState& state,
                                                                   std::string_view account_id,
                                                                   server_skripte::SkriptLaeufer& laeufer);

}  // namespace korvex::bot_einrichtung
