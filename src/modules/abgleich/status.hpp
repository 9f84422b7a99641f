#pragma once
// Whether this computer is paired and when it last reconciled.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
struct AppState;
}

namespace korvex::abgleich {

inline constexpr std::string_view kZuletztEinstellung = "abgleich_zuletzt";

struct AbgleichStatus {
  bool gekoppelt = false;
  std::optional<std::int64_t> zuletzt;  // milliseconds since 1970
};
void to_json(nlohmann::ordered_json& out, const AbgleichStatus& status);

// A signed 64-bit decimal: an optional "+" or "-", then digits only.
std::optional<std::int64_t> dezimalzahl(std::string_view text);

// Reads `abgleich_zuletzt` and asks for the sync key, both under the `db`
// lock; a poisoned lock answers its text.
std::expected<AbgleichStatus, std::string> abgleich_status(AppState& state);

}  // namespace korvex::abgleich
