#pragma once
// The prop-firm check of one saved analysis: three figures of the closing
// report stored in its package, judged against every plan of the rule set.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
struct AppState;
}

namespace korvex::propfirm {

inline constexpr std::string_view kOhneBericht = "prop_ohne_bericht";

// Whole trading days of a stored figure: the fraction dropped towards zero,
// then held within 0..4294967295.
std::uint32_t ganze_handelstage(double wert);

// Answers {name, symbol, timeframe, kennzahlen, ohne_hebel, prop_firmen,
// prop_stand} for archive row `id`, judged against the rules under
// `resource_folder` (see read_prop_firm_rules). Takes the `db` lock to read
// the row and again for the activity entry analysis/prop_checked (skipped
// when poisoned); the rules are read and judged with no lock held.
std::expected<nlohmann::ordered_json, std::string> prop_pruefung_analyse(
    AppState& state, std::int64_t id, const std::optional<std::filesystem::path>& resource_folder);

}  // namespace korvex::propfirm
