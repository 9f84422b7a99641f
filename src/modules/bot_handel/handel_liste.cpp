#include "modules/bot_handel/handel_liste.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "app/app_state.hpp"
#include "db/column_read.hpp"
#include "modules/bot_handel/handel_konten.hpp"
#include "modules/bot_handel/zahl_aus_text.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

constexpr std::string_view kJahre =
    "SELECT CAST(strftime('%Y', zeit / 1000, 'unixepoch', 'localtime') AS INTEGER) AS jahr FROM bot_handel\n"
    "             UNION\n"
    "             SELECT CAST(strftime('%Y', zeit / 1000, 'unixepoch', 'localtime') AS INTEGER) FROM bot_finanzierung\n"
    "             ORDER BY jahr DESC";

constexpr std::string_view kDiesesJahr = "SELECT CAST(strftime('%Y', 'now', 'localtime') AS INTEGER)";

constexpr std::string_view kAusfuehrungen =
    "SELECT zeit, konto, coin, seite, richtung, preis, menge, gebuehr,\n"
    "                    gebuehr_waehrung, gewinn, hash, oid\n"
    "               FROM bot_handel\n"
    "              WHERE {}\n"
    "              ORDER BY zeit DESC, tid DESC";

constexpr std::string_view kFinanzierungTage =
    "SELECT date(zeit / 1000, 'unixepoch', 'localtime') AS tag, konto, coin,\n"
    "                    SUM(CAST(betrag AS REAL)), COUNT(*)\n"
    "               FROM bot_finanzierung\n"
    "              WHERE {}\n"
    "              GROUP BY tag, konto, coin\n"
    "              ORDER BY tag DESC, konto, coin";

constexpr std::string_view kKonten = "SELECT konto FROM bot_handel UNION SELECT konto FROM bot_finanzierung ORDER BY 1";

std::int32_t jahr_lesen(const SQLite::Statement& query, int index) {
  const std::int64_t jahr = db::integer_column(query, index);
  if (jahr < std::numeric_limits<std::int32_t>::min() || jahr > std::numeric_limits<std::int32_t>::max())
    throw SQLite::Exception("Jahr außerhalb des Bereichs: " + std::to_string(jahr));
  return static_cast<std::int32_t>(jahr);
}

std::uint32_t anzahl_lesen(const SQLite::Statement& query, int index) {
  const std::int64_t anzahl = db::integer_column(query, index);
  if (anzahl < 0 || anzahl > std::numeric_limits<std::uint32_t>::max())
    throw SQLite::Exception("Anzahl außerhalb des Bereichs: " + std::to_string(anzahl));
  return static_cast<std::uint32_t>(anzahl);
}

std::vector<std::int32_t> jahre_lesen(db::Connection& connection) {
  auto& query = connection.cached(kJahre);
  std::vector<std::int32_t> jahre;
  while (query.executeStep()) jahre.push_back(jahr_lesen(query, 0));
  return jahre;
}

std::int32_t dieses_jahr(db::Connection& connection) {
  auto& query = connection.cached(kDiesesJahr);
  if (!query.executeStep()) throw SQLite::Exception("Query did not return any rows");
  return jahr_lesen(query, 0);
}

std::vector<Ausfuehrung> ausfuehrungen_lesen(db::Connection& connection, std::int32_t jahr) {
  static const std::string sql = mit_jahr_bedingung(kAusfuehrungen);
  auto& query = connection.cached(sql);
  query.bind(1, jahr);
  std::vector<Ausfuehrung> out;
  while (query.executeStep()) {
    Ausfuehrung a;
    a.zeit = db::integer_column(query, 0);
    a.konto = db::text_column(query, 1);
    a.coin = db::text_column(query, 2);
    a.seite = db::text_column(query, 3);
    a.richtung = db::text_column(query, 4);
    a.preis = db::text_column(query, 5);
    a.menge = db::text_column(query, 6);
    a.gebuehr = db::text_column(query, 7);
    a.gebuehr_waehrung = db::text_column(query, 8);
    a.gewinn = db::text_column(query, 9);
    a.hash = db::text_column(query, 10);
    a.oid = db::integer_column(query, 11);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<FinanzierungTag> finanzierung_lesen(db::Connection& connection, std::int32_t jahr) {
  static const std::string sql = mit_jahr_bedingung(kFinanzierungTage);
  auto& query = connection.cached(sql);
  query.bind(1, jahr);
  std::vector<FinanzierungTag> out;
  while (query.executeStep()) {
    FinanzierungTag t;
    t.tag = db::text_column(query, 0);
    t.konto = db::text_column(query, 1);
    t.coin = db::text_column(query, 2);
    t.betrag = db::real_column(query, 3);
    t.zahlungen = anzahl_lesen(query, 4);
    out.push_back(std::move(t));
  }
  return out;
}

// The accounts of the bots first, then those only the tables know.
std::vector<std::string> konten_lesen(db::Connection& connection) {
  auto mit_bots = accounts_with_bots(connection);
  if (!mit_bots) throw SQLite::Exception(mit_bots.error());
  std::vector<std::string> konten;
  for (auto& k : *mit_bots) konten.push_back(std::move(k.konto));
  auto& query = connection.cached(kKonten);
  while (query.executeStep()) {
    std::string konto = db::text_column(query, 0);
    if (std::find(konten.begin(), konten.end(), konto) == konten.end()) konten.push_back(std::move(konto));
  }
  return konten;
}

// Totals built one fill and one day at a time, in list order.
struct Summierer {
  HandelSumme summe;
  void fill(const Ausfuehrung& a) {
    summe.gewinn += zahl_aus_text(a.gewinn);
    if (ist_kontowaehrung(a.gebuehr_waehrung)) summe.gebuehren += zahl_aus_text(a.gebuehr);
    else ++summe.andere_waehrung;
    ++summe.trades;
  }
  void tag(const FinanzierungTag& t) { summe.finanzierung += t.betrag; }
  HandelSumme fertig() {
    summe.ergebnis = summe.gewinn - summe.gebuehren + summe.finanzierung;
    return summe;
  }
};

HandelListe liste_bauen(db::Connection& connection, std::optional<std::int32_t> gewuenscht,
                        const std::optional<std::string>& konto) {
  HandelListe liste;
  liste.jahre = jahre_lesen(connection);
  liste.jahr = gewuenscht ? *gewuenscht : !liste.jahre.empty() ? liste.jahre.front() : dieses_jahr(connection);
  std::optional<std::string> filter;
  if (konto) {
    const std::string_view ohne_rand = platform::trim_white_space(*konto);
    if (!ohne_rand.empty()) filter = std::string(ohne_rand);
  }

  std::vector<Ausfuehrung> trades = ausfuehrungen_lesen(connection, liste.jahr);
  std::vector<FinanzierungTag> tage = finanzierung_lesen(connection, liste.jahr);

  // Every account's totals over the whole year, whatever the filter, in one pass.
  std::unordered_map<std::string, Summierer> je_konto;
  for (const auto& a : trades) je_konto[a.konto].fill(a);
  for (const auto& t : tage) je_konto[t.konto].tag(t);
  for (std::string& id : konten_lesen(connection)) {
    HandelKonto k;
    k.name = konto_anzeigename(connection, id);
    if (auto it = je_konto.find(id); it != je_konto.end()) k.summe = it->second.fertig();
    // A failing evaluation keeps the number of fills.
    if (auto auswertung = handel_auswerten(connection, liste.jahr, id)) k.summe.trades = auswertung->trades;
    k.konto = std::move(id);
    liste.konten.push_back(std::move(k));
  }
  std::vector<std::string> schluessel;
  schluessel.reserve(liste.konten.size());
  for (const auto& k : liste.konten) schluessel.push_back(platform::to_lower_case(k.name));
  std::vector<std::size_t> reihenfolge(liste.konten.size());
  for (std::size_t i = 0; i < reihenfolge.size(); ++i) reihenfolge[i] = i;
  std::stable_sort(reihenfolge.begin(), reihenfolge.end(),
                   [&](std::size_t a, std::size_t b) { return schluessel[a] < schluessel[b]; });
  std::vector<HandelKonto> sortiert;
  sortiert.reserve(liste.konten.size());
  for (std::size_t i : reihenfolge) sortiert.push_back(std::move(liste.konten[i]));
  liste.konten = std::move(sortiert);

  if (filter) {
    std::erase_if(trades, [&](const Ausfuehrung& a) { return a.konto != *filter; });
    std::erase_if(tage, [&](const FinanzierungTag& t) { return t.konto != *filter; });
  }
  liste.trades = std::move(trades);
  liste.finanzierung = std::move(tage);
  liste.summe = handel_summe(liste.trades, liste.finanzierung);
  auto auswertung = handel_auswerten(connection, liste.jahr, filter);
  if (!auswertung) throw SQLite::Exception(auswertung.error());
  liste.auswertung = std::move(*auswertung);
  liste.summe.trades = liste.auswertung.trades;
  return liste;
}

}  // namespace

HandelSumme handel_summe(const std::vector<Ausfuehrung>& trades, const std::vector<FinanzierungTag>& tage) {
  Summierer s;
  for (const auto& a : trades) s.fill(a);
  for (const auto& t : tage) s.tag(t);
  return s.fertig();
}

std::expected<HandelListe, std::string> bot_handel_liste(AppState& state, std::optional<std::int32_t> jahr,
                                                         const std::optional<std::string>& konto) {
  auto connection = state.db.lock();
  if (!connection) return std::unexpected(std::string(kDatenbankNichtLesbar));
  return db::catch_sqlite([&] { return liste_bauen(**connection, jahr, konto); });
}

void to_json(nlohmann::ordered_json& out, const Ausfuehrung& a) {
  out = nlohmann::ordered_json::object();
  out["zeit"] = a.zeit;
  out["konto"] = a.konto;
  out["coin"] = a.coin;
  out["seite"] = a.seite;
  out["richtung"] = a.richtung;
  out["preis"] = a.preis;
  out["menge"] = a.menge;
  out["gebuehr"] = a.gebuehr;
  out["gebuehr_waehrung"] = a.gebuehr_waehrung;
  out["gewinn"] = a.gewinn;
  out["hash"] = a.hash;
  out["oid"] = a.oid;
}

void to_json(nlohmann::ordered_json& out, const FinanzierungTag& t) {
  out = nlohmann::ordered_json::object();
  out["tag"] = t.tag;
  out["konto"] = t.konto;
  out["coin"] = t.coin;
  out["betrag"] = t.betrag;
  out["zahlungen"] = t.zahlungen;
}

void to_json(nlohmann::ordered_json& out, const HandelSumme& s) {
  out = nlohmann::ordered_json::object();
  out["trades"] = s.trades;
  out["gewinn"] = s.gewinn;
  out["gebuehren"] = s.gebuehren;
  out["finanzierung"] = s.finanzierung;
  out["ergebnis"] = s.ergebnis;
  out["andere_waehrung"] = s.andere_waehrung;
}

void to_json(nlohmann::ordered_json& out, const HandelKonto& k) {
  out = nlohmann::ordered_json::object();
  out["konto"] = k.konto;
  out["name"] = k.name;
  out["summe"] = k.summe;
}

void to_json(nlohmann::ordered_json& out, const HandelListe& l) {
  out = nlohmann::ordered_json::object();
  out["jahre"] = l.jahre;
  out["jahr"] = l.jahr;
  out["konten"] = l.konten;
  out["trades"] = l.trades;
  out["finanzierung"] = l.finanzierung;
  out["summe"] = l.summe;
  out["auswertung"] = l.auswertung;
}

}  // namespace korvex::bot_handel
