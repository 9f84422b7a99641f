#pragma once
// Closed trades from the stored fills: the fills of one account, address and
// coin are folded into trades from the fill that opens a position to the one
// that brings it back to or through zero, and the trades closed in a local
// year are evaluated (counts, sums, extremes, result curve, result per day).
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

// Appends the evaluation as a JSON object, its members in the documented
// order; a text that is not UTF-8 throws the JSON writer's type_error.
void auswertung_text(std::string& out, const HandelAuswertung& auswertung);

// One stored fill as the evaluation folds it.
struct AuswertungsZeile {
  std::optional<double> start;  // the position before the fill
  std::string schluessel;       // account|address|coin
  std::string tag;
  std::int64_t zeit = 0;
  double menge = 0;  // signed: buys positive
  double gebuehr = 0;
  double gewinn = 0;
  std::int32_t jahr = 0;
};

// A stored fill as the evaluation folds it, from its columns: `seite` "B"
// buys, amounts as the exchange's texts, a fee in another currency counts 0.
AuswertungsZeile auswertungs_zeile(std::string schluessel, std::int64_t zeit, std::int32_t jahr, std::string tag,
                                   std::string_view seite, std::string_view menge, std::string_view start,
                                   std::string_view gebuehr, std::string_view waehrung, std::string_view gewinn);

// One funding payment of the evaluated year.
struct Zahlung {
  std::string tag;
  std::int64_t zeit = 0;
  double betrag = 0;
};

// What an evaluation folds, read apart from the fold so that the database
// lock is held for the reads only.
struct AuswertungsDaten {
  std::int32_t jahr = 0;
  std::vector<AuswertungsZeile> zeilen;  // in fold order
  std::vector<Zahlung> zahlungen;
};

// The rows for the evaluation of local year `jahr` (0 = all) of `konto`
// (none = all accounts). The caller holds the database lock; fails with the
// database's text.
std::expected<AuswertungsDaten, std::string> auswertung_lesen(db::Connection& connection, std::int32_t jahr,
                                                             const std::optional<std::string>& konto);

// The funding payments of local year `jahr` (0 = all) of `konto` (none = all
// accounts), as `auswertung_lesen` reads them. The caller holds the lock.
std::expected<std::vector<Zahlung>, std::string> zahlungen_lesen(db::Connection& connection, std::int32_t jahr,
                                                                 const std::optional<std::string>& konto);

// The evaluation of rows read by `auswertung_lesen`; needs no connection.
HandelAuswertung auswerten(const AuswertungsDaten& daten);

// Evaluates the trades closed in local year `jahr` (0 = all) of `konto` (none
// = all accounts): `auswertung_lesen` and `auswerten` in one. The caller holds
// the database lock; fails with the database's text.
std::expected<HandelAuswertung, std::string> handel_auswerten(db::Connection& connection, std::int32_t jahr,
                                                              const std::optional<std::string>& konto);

}  // namespace korvex::bot_handel
