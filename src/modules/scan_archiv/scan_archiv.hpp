#pragma once
// The archive of saved analyses: one table, listed for the comparison table,
// loaded back by id, deleted by id, saved under a name that it replaces.
// Every command holds the `db` lock across all of its statements.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/scan_archiv/archiv_eingang.hpp"

namespace korvex {
struct AppState;
}

namespace korvex::scan_archiv {

inline constexpr std::string_view kNichtMehrDa = "Diese Analyse liegt nicht mehr in der Ablage.";
inline constexpr std::string_view kOhneName = "Bitte einen Namen angeben.";
inline constexpr std::string_view kOhnePaket = "Es liegt keine Analyse vor, die gespeichert werden könnte.";

// One listed row; the package is never part of it.
struct ArchivZeile {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> symbol;
  std::optional<std::string> timeframe;
  std::optional<std::string> von;
  std::optional<std::string> bis;
  std::optional<double> rendite;
  std::optional<double> profit_factor;
  std::optional<std::int64_t> trades;
  std::optional<double> exkursion;
  std::optional<double> max_hebel;
  std::optional<double> endkapital;
  std::string gespeichert_am;
};

// Every member written, an absent value as null.
void to_json(nlohmann::ordered_json& out, const ArchivZeile& zeile);

// Highest id first. A value of an unexpected storage class in any row fails
// the whole list with the conversion's text.
std::expected<std::vector<ArchivZeile>, std::string> scan_archiv_liste(AppState& state);

// The package text of row `id`, or "Diese Analyse liegt nicht mehr in der Ablage." whatever went wrong.
std::expected<std::string, std::string> scan_archiv_laden(AppState& state, std::int64_t id);

// Deletes row `id` (nothing to delete is no error) and notes scan/scan_removed
// with the row's name, "?" when there was none.
std::expected<void, std::string> scan_archiv_loeschen(AppState& state, std::int64_t id);

// Stores the analysis under its trimmed name, replacing every row of exactly
// that name in the same transaction; answers the new row's id.
std::expected<std::int64_t, std::string> scan_archiv_speichern(AppState& state, const ArchivEingang& eingang);

}  // namespace korvex::scan_archiv
