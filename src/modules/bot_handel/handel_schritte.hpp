#pragma once
// The short database steps of the trade import: each takes the `db` lock for
// its own statements only and releases it before the next network request.
// A poisoned lock runs nothing and answers `kNichtLesbar`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/bot_handel/handel_konten.hpp"
#include "modules/bot_handel/handel_speichern.hpp"

namespace korvex::bot_handel {

inline constexpr std::string_view kNichtLesbar = "Die Datenbank war nicht lesbar.";

std::expected<std::vector<BotKonto>, std::string> konten_liste(AppState& state);
std::expected<std::optional<std::string>, std::string> erster_bot(AppState& state, std::string_view konto);
// The newest stored fill of the pair.
std::expected<std::optional<std::int64_t>, std::string> neueste_ausfuehrung(AppState& state, std::string_view konto,
                                                                           std::string_view adresse);
// Newest stored payment, else oldest stored fill; nothing when neither exists.
std::expected<std::optional<std::int64_t>, std::string> finanzierung_start(AppState& state, std::string_view konto,
                                                                          std::string_view adresse);
// The same, with `sonst` when neither exists.
std::expected<std::int64_t, std::string> finanzierung_start_oder(AppState& state, std::string_view konto,
                                                                 std::string_view adresse, std::int64_t sonst);
std::expected<AusfuehrungenGespeichert, std::string> ausfuehrungen_ablegen(AppState& state, std::string_view konto,
                                                                           std::string_view adresse,
                                                                           const Json& eintraege);
std::expected<std::uint32_t, std::string> finanzierungen_ablegen(AppState& state, std::string_view konto,
                                                                 std::string_view adresse, const Json& eintraege);
// The activity entry `history_fetched`; a failure (a poisoned lock too) is dropped.
void abholung_vermerken(AppState& state, std::uint64_t trades, std::uint64_t funding);

}  // namespace korvex::bot_handel
