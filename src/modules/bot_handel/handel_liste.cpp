#include "modules/bot_handel/handel_liste.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "app/app_state.hpp"
#include "app/json_members.hpp"
#include "db/columns.hpp"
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

constexpr std::string_view kAusfuehrung = "Ausführung";
constexpr std::string_view kTag = "Finanzierungstag";

constexpr std::string_view kKonten = "SELECT konto FROM bot_handel UNION SELECT konto FROM bot_finanzierung ORDER BY 1";

std::int32_t jahr_lesen(SQLite::Statement& query, int index) {
  const std::int64_t jahr = db::integer_column(query, index, "Jahr");
  if (jahr < std::numeric_limits<std::int32_t>::min() || jahr > std::numeric_limits<std::int32_t>::max())
    throw SQLite::Exception("Jahr außerhalb des Bereichs: " + std::to_string(jahr));
  return static_cast<std::int32_t>(jahr);
}

std::uint32_t anzahl_lesen(SQLite::Statement& query, int index) {
  const std::int64_t anzahl = db::integer_column(query, index, kTag);
  if (anzahl < 0 || anzahl > std::numeric_limits<std::uint32_t>::max())
    throw SQLite::Exception("Anzahl außerhalb des Bereichs: " + std::to_string(anzahl));
  return static_cast<std::uint32_t>(anzahl);
}

std::vector<std::int32_t> jahre_lesen(db::Connection& connection) {
  auto& query = connection.cached(kJahre);
  db::ResetAfter fertig(query);
  std::vector<std::int32_t> jahre;
  while (query.executeStep()) jahre.push_back(jahr_lesen(query, 0));
  return jahre;
}

std::int32_t dieses_jahr(db::Connection& connection) {
  auto& query = connection.cached(kDiesesJahr);
  db::ResetAfter fertig(query);
  if (!query.executeStep()) throw SQLite::Exception("Query did not return any rows");
  return jahr_lesen(query, 0);
}

std::vector<Ausfuehrung> ausfuehrungen_lesen(db::Connection& connection, std::int32_t jahr) {
  static const std::string sql = mit_jahr_bedingung(kAusfuehrungen);
  auto& query = connection.cached(sql);
  db::ResetAfter fertig(query);
  query.bind(1, jahr);
  std::vector<Ausfuehrung> out;
  while (query.executeStep()) {
    Ausfuehrung a;
    a.zeit = db::integer_column(query, 0, kAusfuehrung);
    a.konto = db::text_column(query, 1, kAusfuehrung);
    a.coin = db::text_column(query, 2, kAusfuehrung);
    a.seite = db::text_column(query, 3, kAusfuehrung);
    a.richtung = db::text_column(query, 4, kAusfuehrung);
    a.preis = db::text_column(query, 5, kAusfuehrung);
    a.menge = db::text_column(query, 6, kAusfuehrung);
    a.gebuehr = db::text_column(query, 7, kAusfuehrung);
    a.gebuehr_waehrung = db::text_column(query, 8, kAusfuehrung);
    a.gewinn = db::text_column(query, 9, kAusfuehrung);
    a.hash = db::text_column(query, 10, kAusfuehrung);
    a.oid = db::integer_column(query, 11, kAusfuehrung);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<FinanzierungTag> finanzierung_lesen(db::Connection& connection, std::int32_t jahr) {
  static const std::string sql = mit_jahr_bedingung(kFinanzierungTage);
  auto& query = connection.cached(sql);
  db::ResetAfter fertig(query);
  query.bind(1, jahr);
  std::vector<FinanzierungTag> out;
  while (query.executeStep()) {
    FinanzierungTag t;
    t.tag = db::text_column(query, 0, kTag);
    t.konto = db::text_column(query, 1, kTag);
    t.coin = db::text_column(query, 2, kTag);
    t.betrag = db::real_column(query, 3, kTag);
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
  db::ResetAfter fertig(query);
  while (query.executeStep()) {
    std::string konto = db::text_column(query, 0, "Konto");
    if (std::find(konten.begin(), konten.end(), konto) == konten.end()) konten.push_back(std::move(konto));
  }
  return konten;
}

// A fill's amounts as the totals count them.
struct Betraege {
  double gewinn = 0;
  std::optional<double> gebuehr;  // none: charged in another currency
};

Betraege betraege(const Ausfuehrung& a) {
  Betraege b;
  b.gewinn = zahl_aus_text(a.gewinn);
  if (ist_kontowaehrung(a.gebuehr_waehrung)) b.gebuehr = zahl_aus_text(a.gebuehr);
  return b;
}

// Totals built one fill and one day at a time, in list order.
struct Summierer {
  HandelSumme summe;
  void fill(const Betraege& b) {
    summe.gewinn += b.gewinn;
    if (b.gebuehr) summe.gebuehren += *b.gebuehr;
    else ++summe.andere_waehrung;
    ++summe.trades;
  }
  void tag(const FinanzierungTag& t) { summe.finanzierung += t.betrag; }
  HandelSumme fertig() const {
    HandelSumme s = summe;
    s.ergebnis = s.gewinn - s.gebuehren + s.finanzierung;
    return s;
  }
};

// One Summierer per account; accounts are few, so a short list beats hashing.
class JeKonto {
 public:
  Summierer& operator[](std::string_view konto) {
    if (letzter_ < konten_.size() && konten_[letzter_].first == konto) return konten_[letzter_].second;
    for (letzter_ = 0; letzter_ < konten_.size(); ++letzter_)
      if (konten_[letzter_].first == konto) return konten_[letzter_].second;
    konten_.emplace_back(konto, Summierer{});
    return konten_.back().second;
  }
  const Summierer* find(std::string_view konto) const {
    for (const auto& [k, s] : konten_)
      if (k == konto) return &s;
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string_view, Summierer>> konten_;  // views into the listed fills and days
  std::size_t letzter_ = 0;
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

  // Every account's totals over the whole year, whatever the filter, and the
  // totals of all of them, in one pass in list order.
  JeKonto je_konto;
  Summierer alle_summen;
  for (const auto& a : trades) {
    const Betraege b = betraege(a);
    je_konto[a.konto].fill(b);
    alle_summen.fill(b);
  }
  for (const auto& t : tage) {
    je_konto[t.konto].tag(t);
    alle_summen.tag(t);
  }
  const std::vector<std::string> ids = konten_lesen(connection);

  // The fold keeps each account, address and coin apart, so one evaluation of
  // all accounts holds every account's closed trades; an account's own
  // evaluation is only needed when that one fails.
  std::optional<HandelAuswertung> alle;
  if (std::none_of(ids.begin(), ids.end(), [](const std::string& id) { return id.find('|') != std::string::npos; })) {
    if (auto gelesen = handel_auswerten(connection, liste.jahr, std::nullopt)) alle = std::move(*gelesen);
  }
  std::unordered_map<std::string_view, std::uint32_t> geschlossen;
  if (alle)
    for (const auto& e : alle->ergebnisse) ++geschlossen[e.konto];

  for (const std::string& id : ids) {
    HandelKonto k;
    k.konto = id;
    k.name = konto_anzeigename(connection, id);
    if (const Summierer* s = je_konto.find(id)) k.summe = s->fertig();
    if (alle) {
      auto it = geschlossen.find(id);
      k.summe.trades = it == geschlossen.end() ? 0 : it->second;
    } else if (auto auswertung = handel_auswerten(connection, liste.jahr, id)) {
      k.summe.trades = auswertung->trades;
    }  // else a failing evaluation keeps the number of fills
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

  // The filtered totals are the account's own: the same fills and days in the same order.
  if (filter) {
    const Summierer* s = je_konto.find(*filter);
    liste.summe = s ? s->fertig() : Summierer{}.fertig();
    std::erase_if(trades, [&](const Ausfuehrung& a) { return a.konto != *filter; });
    std::erase_if(tage, [&](const FinanzierungTag& t) { return t.konto != *filter; });
  } else {
    liste.summe = alle_summen.fertig();
  }
  liste.trades = std::move(trades);
  liste.finanzierung = std::move(tage);
  if (alle && !filter) {
    liste.auswertung = std::move(*alle);
  } else {
    auto auswertung = handel_auswerten(connection, liste.jahr, filter);
    if (!auswertung) throw SQLite::Exception(auswertung.error());
    liste.auswertung = std::move(*auswertung);
  }
  liste.summe.trades = liste.auswertung.trades;
  return liste;
}

}  // namespace

HandelSumme handel_summe(const std::vector<Ausfuehrung>& trades, const std::vector<FinanzierungTag>& tage) {
  Summierer s;
  for (const auto& a : trades) s.fill(betraege(a));
  for (const auto& t : tage) s.tag(t);
  return s.fertig();
}

std::expected<HandelListe, std::string> bot_handel_liste(AppState& state, std::optional<std::int32_t> jahr,
                                                         const std::optional<std::string>& konto) {
  auto connection = state.db.lock();
  if (!connection) return std::unexpected(std::string(kDatenbankNichtLesbar));
  return db::catch_sqlite([&] { return liste_bauen(**connection, jahr, konto); });
}

namespace {

// Copies from a listing that stays, moves from one that is being answered.
template <class A>
void ausfuehrung_json(nlohmann::ordered_json& out, A&& a) {
  JsonMembers(out, 12)
      .add("zeit", a.zeit)
      .add("konto", std::forward<A>(a).konto)
      .add("coin", std::forward<A>(a).coin)
      .add("seite", std::forward<A>(a).seite)
      .add("richtung", std::forward<A>(a).richtung)
      .add("preis", std::forward<A>(a).preis)
      .add("menge", std::forward<A>(a).menge)
      .add("gebuehr", std::forward<A>(a).gebuehr)
      .add("gebuehr_waehrung", std::forward<A>(a).gebuehr_waehrung)
      .add("gewinn", std::forward<A>(a).gewinn)
      .add("hash", std::forward<A>(a).hash)
      .add("oid", a.oid);
}

template <class L>
void liste_json(nlohmann::ordered_json& out, L&& l) {
  nlohmann::ordered_json trades = nlohmann::ordered_json::array();
  auto& elemente = trades.get_ref<nlohmann::ordered_json::array_t&>();
  elemente.reserve(l.trades.size());
  for (auto& a : l.trades) {
    elemente.emplace_back();
    if constexpr (std::is_rvalue_reference_v<L&&>) ausfuehrung_json(elemente.back(), std::move(a));
    else ausfuehrung_json(elemente.back(), a);
  }
  JsonMembers(out, 7)
      .add("jahre", l.jahre)
      .add("jahr", l.jahr)
      .add("konten", l.konten)
      .add("trades", std::move(trades))
      .add("finanzierung", l.finanzierung)
      .add("summe", l.summe)
      .add("auswertung", l.auswertung);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Ausfuehrung& a) { ausfuehrung_json(out, a); }

void to_json(nlohmann::ordered_json& out, const FinanzierungTag& t) {
  JsonMembers(out, 5)
      .add("tag", t.tag)
      .add("konto", t.konto)
      .add("coin", t.coin)
      .add("betrag", t.betrag)
      .add("zahlungen", t.zahlungen);
}

void to_json(nlohmann::ordered_json& out, const HandelSumme& s) {
  JsonMembers(out, 6)
      .add("trades", s.trades)
      .add("gewinn", s.gewinn)
      .add("gebuehren", s.gebuehren)
      .add("finanzierung", s.finanzierung)
      .add("ergebnis", s.ergebnis)
      .add("andere_waehrung", s.andere_waehrung);
}

void to_json(nlohmann::ordered_json& out, const HandelKonto& k) {
  JsonMembers(out, 3).add("konto", k.konto).add("name", k.name).add("summe", k.summe);
}

void to_json(nlohmann::ordered_json& out, const HandelListe& l) { liste_json(out, l); }
void to_json(nlohmann::ordered_json& out, HandelListe&& l) { liste_json(out, std::move(l)); }

}  // namespace korvex::bot_handel
