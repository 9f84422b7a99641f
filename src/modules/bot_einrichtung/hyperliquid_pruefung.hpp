#pragma once
// What Hyperliquid's main network says about a new bot's coin, account kind
// and open positions. Only a readable, definite answer refuses; a question
// without an answer is logged as a warning and skipped.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/hyperliquid/info_request.hpp"
#include "modules/hyperliquid/replies.hpp"

namespace korvex::bot_einrichtung {

// Nothing, or the refusal text. Blocks for up to four requests.
std::expected<void, std::string> hyperliquid_pruefen(std::string_view coin, std::uint32_t leverage, bool cross,
                                                     std::string_view account_address, bool ohne_schluessel);
std::expected<void, std::string> hyperliquid_pruefen(std::string_view coin, std::uint32_t leverage, bool cross,
                                                     std::string_view account_address, bool ohne_schluessel,
                                                     const hyperliquid::InfoTarget& target);

std::optional<std::string> muenzen_meldung_bauen(std::string_view coin,
                                                 const std::optional<hyperliquid::UniverseEntry>& entry,
                                                 std::uint32_t leverage, bool cross);
std::vector<std::string> offene_positionen_lesen(const hyperliquid::Json& asset_positions);
std::vector<std::string> positionen_filtern(const std::vector<std::string>& coins, std::string_view coin);
std::optional<std::string> position_offen_meldung_bauen(const std::vector<std::string>& coins, std::string_view coin);

}  // namespace korvex::bot_einrichtung
