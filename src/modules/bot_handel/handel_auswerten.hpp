#pragma once
// Closed trades from the stored fills: the fills of one account, address and
// coin are folded into trades from the fill that opens a position to the one
// that brings it back to or through zero, and the trades closed in a local
// year are evaluated (counts, sums, extremes, result curve, result per day).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace korvex::bot_handel {

// True for every row when ?1 is 0, else for the rows of that local year.
inline constexpr std::string_view JAHR_BEDINGUNG =
    "(?1 = 0 OR CAST(strftime('%Y', zeit / 1000, 'unixepoch', 'localtime') AS INTEGER) = ?1)";

// The fills the evaluation folds, in fold order; ?1 an account or NULL.
inline constexpr std::string_view AUSWERTUNG_ZEILEN =
    "SELECT konto || '|' || adresse || '|' || coin, zeit,\n"
    "                    CAST(strftime('%Y', zeit / 1000, 'unixepoch', 'localtime') AS INTEGER),\n"
    "                    date(zeit / 1000, 'unixepoch', 'localtime'),\n"
    "                    seite, menge, start_position, gebuehr, gebuehr_waehrung, gewinn\n"
    "               FROM bot_handel\n"
    "              WHERE ?1 IS NULL OR konto = ?1\n"
    "              ORDER BY konto, adresse, coin, zeit, tid";

// The statement with JAHR_BEDINGUNG put in at its "{}".
std::string mit_jahr_bedingung(std::string_view statement);

// Fee charged in the account currency: trimmed, empty or usd, usdc, usdt in any ASCII case.
bool ist_kontowaehrung(std::string_view waehrung);

// Halves away from zero, to 6 decimal places.
double runden_6(double wert);

struct HandelErgebnis {
  std::string konto;
  std::string coin;
  std::int64_t zeit = 0;  // of the fills that closed the trade
  double ergebnis = 0;    // after the fees of both sides, rounded
};

struct HandelAuswertung {
  std::uint32_t trades = 0;
  std::uint32_t gewinner = 0;
  std::uint32_t verlierer = 0;  // result 0 or below
  double summe_gewinne = 0;
  double summe_verluste = 0;
  double groesster_gewinn = 0;
  double groesster_verlust = 0;
  std::vector<std::pair<std::int64_t, double>> verlauf;  // [time, running total]
  std::vector<std::pair<std::string, double>> je_tag;    // [local date, sum], ascending
  std::vector<HandelErgebnis> ergebnisse;
};

void to_json(nlohmann::ordered_json& out, const HandelErgebnis& ergebnis);
void to_json(nlohmann::ordered_json& out, const HandelAuswertung& auswertung);

// Evaluates the trades closed in local year `jahr` (0 = all) of `konto` (none
// = all accounts). The caller holds the database lock; fails with the
// database's text.
std::expected<HandelAuswertung, std::string> handel_auswerten(db::Connection& connection, std::int32_t jahr,
                                                              const std::optional<std::string>& konto);

}  // namespace korvex::bot_handel
