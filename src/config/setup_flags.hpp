#pragma once
// Set-up milestones learnt while the application works (server answered,
// server prepared, watcher running, engine ready, bot started, alarms
// registered), kept as "ja"/"nein"/"" flags in `app_settings`. The routines
// only store and read: they never report an error to their caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace korvex {
class App;
}

namespace korvex::config {

// A flag as read back: exactly "ja", exactly "nein", or anything else.
enum class Tristand { ja, nein, unbekannt };

inline constexpr std::string_view kServerVerbunden = "server_verbunden";
inline constexpr std::string_view kServerVorbereitet = "server_vorbereitet";
inline constexpr std::string_view kServerIpv4 = "server_ipv4";
inline constexpr std::string_view kWaechterAktiv = "waechter_aktiv";
inline constexpr std::string_view kEngineBereit = "engine_bereit";
inline constexpr std::string_view kBotGestartet = "bot_gestartet";
inline constexpr std::string_view kWebPanelEingerichtet = "web_panel_eingerichtet";

// true → "ja", false → "nein", none → "" (unknown).
std::string_view flag_text(std::optional<bool> flag);

// Locks the `db` lock of the registered `AppState`, writes, unlocks. Must be
// called with the lock released; a poisoned lock or a failed write leaves
// the flag as it was.
void set_setting_flag(App& app, std::string_view key, std::optional<bool> flag);

// The same write for a caller that already holds the lock.
void write_setting_flag(db::Connection& connection, std::string_view key, std::optional<bool> flag);

// `server_verbunden` then `server_vorbereitet`, in one lock hold.
void set_server_flags(App& app, std::optional<bool> verbunden, std::optional<bool> vorbereitet);

// The flag as `Tristand`; no row, another text or a read error are unknown.
// The caller holds the lock.
Tristand read_setting_value(db::Connection& connection, std::string_view key);

// "alarm_{id}_{DIRECTION}", the direction trimmed and upper-cased.
std::string alarm_key(std::int64_t bot_id, std::string_view direction);

// "bot_{id}_gestartet".
std::string bot_gestartet_key(std::int64_t bot_id);

// The watcher state of a script's output (`waechter_stand_lesen`) as the
// value of `waechter_aktiv`: on → true, off → false, unknown → none (leave
// the flag as it is).
std::optional<bool> waechter_marker(std::string_view script_output);

}  // namespace korvex::config
