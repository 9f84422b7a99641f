#pragma once
// The trade listing for the history view: the years that hold data, the
// accounts with their totals, one year's fills newest first, its funding
// payments per local day, the totals and the closed-trade evaluation.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/json_text.hpp"
#include "modules/bot_handel/handel_auswerten.hpp"

namespace korvex {
class App;
struct AppState;
}  // namespace korvex

namespace korvex::bot_handel {

inline constexpr std::string_view kDatenbankNichtLesbar = "Die Datenbank war nicht lesbar.";

// The listed fills newest first and the funding payments per local day, each
// with JAHR_BEDINGUNG at its "{}".
inline constexpr std::string_view AUSFUEHRUNGEN_ZEILEN =
    "SELECT zeit, konto, coin, seite, richtung, preis, menge, gebuehr,\n"
    "                    gebuehr_waehrung, gewinn, hash, oid\n"
    "               FROM bot_handel\n"
    "              WHERE {}\n"
    "              ORDER BY zeit DESC, tid DESC";

inline constexpr std::string_view FINANZIERUNG_TAGE =
    "SELECT date(zeit / 1000, 'unixepoch', 'localtime') AS tag, konto, coin,\n"
    "                    SUM(CAST(betrag AS REAL)), COUNT(*)\n"
    "               FROM bot_finanzierung\n"
    "              WHERE {}\n"
    "              GROUP BY tag, konto, coin\n"
    "              ORDER BY tag DESC, konto, coin";

// One fill, its amounts as the exchange's texts.
struct Ausfuehrung {
  std::int64_t zeit = 0;
  std::string konto;
  std::string coin;
  std::string seite;
  std::string richtung;
  std::string preis;
  std::string menge;
  std::string gebuehr;
  std::string gebuehr_waehrung;
  std::string gewinn;
  std::string hash;
  std::int64_t oid = 0;
};

// The funding payments of one local day, account and coin.
struct FinanzierungTag {
  std::string tag;
  std::string konto;
  std::string coin;
  double betrag = 0;
  std::uint32_t zahlungen = 0;
};

struct HandelSumme {
  std::uint32_t trades = 0;  // closed trades once the listing has evaluated them
  double gewinn = 0;
  double gebuehren = 0;  // in the account currency only
  double finanzierung = 0;
  double ergebnis = 0;
  std::uint32_t andere_waehrung = 0;  // fills whose fee is in another currency
};

struct HandelKonto {
  std::string konto;
  std::string name;
  HandelSumme summe;
};

void to_json(nlohmann::ordered_json& out, const FinanzierungTag& t);
void to_json(nlohmann::ordered_json& out, const HandelSumme& s);
void to_json(nlohmann::ordered_json& out, const HandelKonto& k);

// Totals of fills and days; `trades` is the number of fills.
HandelSumme handel_summe(const std::vector<Ausfuehrung>& trades, const std::vector<FinanzierungTag>& tage);

// The listing for local year `jahr` (absent: the newest year with data; 0:
// all years) and account `konto` (absent or blank: all), written as the
// answer's JSON text: {jahre, jahr, konten, trades, finanzierung, summe,
// auswertung}. Holds the database lock for the reads only; the fills go
// straight from their rows into the text.
std::expected<JsonText, std::string> bot_handel_liste(AppState& state, std::optional<std::int32_t> jahr,
                                                      const std::optional<std::string>& konto);

}  // namespace korvex::bot_handel
