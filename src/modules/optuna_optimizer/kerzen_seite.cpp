/*
 * Checks the shape of the whole body first, then walks its rows and appends the usable ones to the
 * caller's vector. Two helpers turn single cells into numbers without failing: an unusable time
 * becomes 0, an unusable price NaN, and the row loop acts on those values. A body refused for its
 * shape leaves the vector as it was, since nothing is appended before the checks are done.
 */
#include "modules/optuna_optimizer/kerzen_seite.hpp"

#include <cmath>
#include <limits>

#include "app/strict_json.hpp"
#include "modules/bot_handel/zahl_aus_text.hpp"

namespace korvex::optuna_optimizer {
namespace {

constexpr double kKeineZahl = std::numeric_limits<double>::quiet_NaN();

// The open time, 0 when the element is no integer of 64 bits.
std::int64_t oeffnungszeit(const nlohmann::json& zeile) {
  if (zeile.empty()) return 0;
  const auto& wert = zeile[0];
  // `is_number_integer()` is also true for unsigned values, so those are left to the range check
  // below: 9223372036854775808 gives 0 instead of wrapping to a negative time.
  if (wert.is_number_integer() && !wert.is_number_unsigned()) return wert.get<std::int64_t>();
  if (wert.is_number_unsigned() && wert.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(wert.get<std::uint64_t>());
  return 0;
}

// NaN stands for a missing cell, a wrong type or an unreadable text alike, so the caller needs
// just one finite test.
double preis(const nlohmann::json& zeile, std::size_t stelle) {
  if (stelle >= zeile.size()) return kKeineZahl;
  const auto& wert = zeile[stelle];
  if (wert.is_number()) return wert.get<double>();
  if (wert.is_string()) return bot_handel::als_gleitkommazahl(wert.get_ref<const std::string&>()).value_or(kKeineZahl);
  return kKeineZahl;
}

}  // namespace

std::expected<KerzenSeite, std::string> kerzen_seite_lesen(std::string_view body, std::int64_t intervall_ms,
                                                           std::int64_t jetzt_ms, std::vector<Kerze>& kerzen) {
  auto gelesen = strict_json::parse(body, strict_json::Duplicates::last_wins);
  if (!gelesen) return std::unexpected(std::move(gelesen.error()));
  const auto& seite = *gelesen;
  if (!seite.is_array()) return std::unexpected(std::string("invalid type: expected an array of arrays"));
  for (const auto& zeile : seite)
    if (!zeile.is_array()) return std::unexpected(std::string("invalid type: expected an array of arrays"));

  KerzenSeite ergebnis{.zeilen = seite.size(), .letzte_zeit_ms = 0};
  kerzen.reserve(kerzen.size() + seite.size());
  for (const auto& zeile : seite) {
    const std::int64_t zeit = oeffnungszeit(zeile);
    // Set before either skip, so it ends as the time of the page's last row even when that row is
    // dropped.
    ergebnis.letzte_zeit_ms = zeit;
    // Written as a subtraction: a huge open time must not overflow.
    if (zeit > jetzt_ms - intervall_ms) continue;
    // Whole division drops the milliseconds: 1700000000999 becomes 1700000000.
    const Kerze kerze{.zeit_s = zeit / 1000,
                      .open = preis(zeile, 1),
                      .high = preis(zeile, 2),
                      .low = preis(zeile, 3),
                      .close = preis(zeile, 4)};
    if (!std::isfinite(kerze.open) || !std::isfinite(kerze.high) || !std::isfinite(kerze.low) ||
        !std::isfinite(kerze.close))
      continue;
    kerzen.push_back(kerze);
  }
  return ergebnis;
}

}  // namespace korvex::optuna_optimizer
