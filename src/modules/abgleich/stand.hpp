#pragma once
// This computer's share of the reconciliation: settings, secrets, Hyperliquid
// accounts, bots, per-bot flags and saved analyses as one flat map of entry
// keys ("kind:rest") to JSON values, ordered by key byte by byte.
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "modules/credential_store/credential_store.hpp"

namespace korvex::abgleich {

using LokalerStand = std::map<std::string, nlohmann::ordered_json>;

// The settings that travel, in export order.
inline constexpr std::array<std::string_view, 12> kEinstellungen = {
    "language",          "claude_model",       "direction_colors", "direction_color_up",
    "direction_color_down", "server_verbunden", "server_vorbereitet", "server_ipv4",
    "waechter_aktiv",    "bot_gestartet",      "web_panel_eingerichtet", "web_panel_benutzer",
};

// The credential-store keys that travel, in export order.
inline constexpr std::array<std::string_view, 11> kGeheimnisse = {
    "telegram_token", "telegram_chat_id", "vps_base_url", "vps_control_secret", "vps_webhook_secret", "server_host",
    "server_user",    "claude_api_key",   "fmp_key",      "fred_key",           "databento_key",
};

// The per-account secrets (name, "__", account id), in export order: the
// credential store's own list.
inline constexpr const auto& kKontoGeheimnisse = credential_store::kAccountKeys;

// The per-bot flags, in export order.
inline constexpr std::array<std::string_view, 3> kBotMerker = {"gestartet", "LONG", "SHORT"};

// Collects the local state. The caller holds the `db` lock for the whole
// call; a read that fails drops only what depends on it, so this never fails.
LokalerStand abgleich_stand_exportieren(db::Connection& connection);

// One object per row of the table, members in column order without the
// excluded columns, cells by storage class (NULL null, INTEGER integer, REAL
// number or null when not finite, TEXT string, BLOB Base64 string). A row
// with a TEXT cell that is not UTF-8 is left out. Empty when the table cannot
// be read or its name is not a plain identifier.
std::vector<nlohmann::ordered_json> tabelle_als_json(db::Connection& connection, std::string_view tabelle,
                                                      std::initializer_list<std::string_view> ohne);

// The table's column names in order; empty when they cannot be read.
std::vector<std::string> tabellen_spalten(db::Connection& connection, std::string_view tabelle);

// The archive key: the first 10 bytes of SHA-256 over name, "|" and time, as
// 20 lower-case hex digits.
std::string analyse_schluessel(std::string_view name, std::string_view gespeichert_am);

}  // namespace korvex::abgleich
