#pragma once
// A bot's strategy values (strategie.json beside its config.json): the file
// text, the script that puts it on the server, and the command that gives an
// existing bot new values for its time frame.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex::bot_einrichtung {

inline constexpr std::string_view kStrategieModus = "644";
inline constexpr std::string_view kStrategieZeile =
    "SELECT base_url, COALESCE(signal_timeframe, '') FROM bot_instances WHERE id = ?1";

// {"eingaben":[twelve numbers],"zeitrahmen":"…"}: compact, each number in its
// shortest round-trip form with ".0" on whole numbers. Refuses anything but
// twelve finite values, then an empty time frame.
std::expected<std::string, std::string> strategie_json_bauen(const std::vector<double>& eingaben,
                                                             std::string_view zeitrahmen);

// "/opt/korvex-bots/SLUG/strategie.json".
std::string strategie_pfad(std::string_view slug);

// The set-up run's upload: "set -e", the upload, echo "FERTIG".
std::expected<std::string, std::string> strategie_hochladen_skript(std::string_view slug, std::string_view text);

// The command's script: leaves a folder without config.json alone ("FEHLT"),
// else the upload, echo "FERTIG".
std::expected<std::string, std::string> strategie_uebertragen_skript(std::string_view slug, std::string_view text);

// What the command's script printed: a "FEHLT" line wins over "FERTIG";
// only lines equal to the marker count.
enum class StrategieAusgang { fehlt, fertig, gescheitert };
StrategieAusgang strategie_ausgabe_lesen(std::string_view ausgabe);

// The command. Every refusal but the script's own comes before the server
// is contacted; the row is read under the lock and nothing is written.
std::expected<void, std::string> bot_strategie_uebertragen(AppState& state, server_skripte::SkriptLaeufer& laeufer,
                                                           std::int64_t bot_id, const std::vector<double>& eingaben,
                                                           std::string_view zeitrahmen);

}  // namespace korvex::bot_einrichtung
