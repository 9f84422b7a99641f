/*
 * Answers the pairing state and the time of the last run from the settings and the stored key,
 * without contacting the server. A stored time that does not parse leaves `zuletzt` empty instead
 * of failing the call.
 */
#include "modules/abgleich/status.hpp"

#include <algorithm>
#include <charconv>

#include "app/app_state.hpp"
#include "app/json_members.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/geheimnis.hpp"

namespace korvex::abgleich {

void to_json(nlohmann::ordered_json& out, const AbgleichStatus& status) {
  JsonMembers(out, 2).add("gekoppelt", status.gekoppelt).add("zuletzt", status.zuletzt ? nlohmann::ordered_json(*status.zuletzt) : nlohmann::ordered_json(nullptr));
}

std::optional<std::int64_t> dezimalzahl(std::string_view text) {
  std::string_view ziffern = text;
  if (!ziffern.empty() && (ziffern.front() == '+' || ziffern.front() == '-')) ziffern.remove_prefix(1);
  // Checking the digits after one sign refuses "", "-" and "+-5", while "+5" gives 5.
  if (ziffern.empty() || !std::all_of(ziffern.begin(), ziffern.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes a leading "-" but no "+".
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t wert = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  // A value outside the 64-bit range, such as 9223372036854775808, gives nothing rather than a
  // clamped number.
  if (fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

std::expected<AbgleichStatus, std::string> abgleich_status(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(std::move(db.error()));
  AbgleichStatus status;
  if (auto text = config::read_setting(**db, kZuletztEinstellung); text && *text) status.zuletzt = dezimalzahl(**text);
  status.gekoppelt = abgleich_geheimnis_laden().has_value();
  return status;
}

}  // namespace korvex::abgleich
