#include "modules/bot_handel/handel_liste.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include "app/app_state.hpp"
#include "app/json_members.hpp"
#include "app/json_text.hpp"
#include "db/columns.hpp"
#include "modules/bot_handel/handel_konten.hpp"
#include "modules/bot_handel/lokaler_tag.hpp"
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

std::vector<FinanzierungTag> finanzierung_lesen(db::Connection& connection, std::int32_t jahr) {
  static const std::string sql = mit_jahr_bedingung(FINANZIERUNG_TAGE);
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

Betraege betraege(std::string_view gewinn, std::string_view gebuehr, std::string_view waehrung) {
  Betraege b;
  b.gewinn = zahl_aus_text(gewinn);
  if (ist_kontowaehrung(waehrung)) b.gebuehr = zahl_aus_text(gebuehr);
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
    konten_.emplace_back(std::string(konto), Summierer{});
    return konten_.back().second;
  }
  const Summierer* find(std::string_view konto) const {
    for (const auto& [k, s] : konten_)
      if (k == konto) return &s;
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, Summierer>> konten_;
  std::size_t letzter_ = 0;
};

// The listed fills as the elements of the answer's "trades" array.
struct FillsText {
  std::string text;
  std::optional<std::string> fehler;  // the JSON writer's message for the first listed fill it refused
};

// The row's columns, made once and read again at every step; a column of
// another kind fails with the column reader's text.
class Spalten {
 public:
  explicit Spalten(SQLite::Statement& query) : query_(query) {
    for (int i = 0; i < query.getColumnCount(); ++i) spalten_.push_back(query.getColumn(i));
  }
  std::string_view text(int index) const {
    const SQLite::Column& spalte = spalten_[static_cast<std::size_t>(index)];
    if (!spalte.isText()) return db::text_column_view(query_, index, kAusfuehrung);
    return {spalte.getText(), static_cast<std::size_t>(spalte.getBytes())};
  }
  std::int64_t integer(int index) const {
    const SQLite::Column& spalte = spalten_[static_cast<std::size_t>(index)];
    if (!spalte.isInteger()) return db::integer_column(query_, index, kAusfuehrung);
    return spalte.getInt64();
  }

 private:
  SQLite::Statement& query_;
  std::vector<SQLite::Column> spalten_;
};

// One fill, its members in the documented order.
void fill_text(std::string& out, const std::array<std::string_view, 12>& texte, std::int64_t zeit,
               std::int64_t oid) {
  static constexpr std::string_view kTexte[] = {"konto", "coin",    "seite",            "richtung", "preis",
                                                "menge", "gebuehr", "gebuehr_waehrung", "gewinn",   "hash"};
  out += "{\"zeit\":";
  json_text::integer(out, zeit);
  for (int i = 0; i < 10; ++i) {
    out += ",\"";
    out += kTexte[i];
    out += "\":";
    json_text::string(out, texte[i + 1]);
  }
  out += ",\"oid\":";
  json_text::integer(out, oid);
  out += '}';
}

// Reads the year's fills newest first: every account's totals over all of
// them, and the fills of `filter` (none: all) written straight as JSON.
FillsText ausfuehrungen_lesen(db::Connection& connection, std::int32_t jahr, const std::optional<std::string>& filter,
                              JeKonto& je_konto, Summierer& alle_summen) {
  static const std::string sql = mit_jahr_bedingung(AUSFUEHRUNGEN_ZEILEN);
  auto& query = connection.cached(sql);
  db::ResetAfter fertig(query);
  query.bind(1, jahr);
  FillsText fills;
  std::optional<Spalten> spalten;
  std::array<std::string_view, 12> texte;
  while (query.executeStep()) {
    if (!spalten) spalten.emplace(query);
    // Every column is read, listed or not: an unreadable row fails the call.
    const std::int64_t zeit = spalten->integer(0);
    for (int i = 1; i <= 10; ++i) texte[i] = spalten->text(i);
    const std::int64_t oid = spalten->integer(11);
    const std::string_view konto = texte[1];

    const Betraege b = betraege(texte[9], texte[7], texte[8]);
    je_konto[konto].fill(b);
    alle_summen.fill(b);

    if (fills.fehler || (filter && konto != *filter)) continue;
    const std::size_t vorher = fills.text.size();
    if (vorher != 0) fills.text += ',';
    try {
      fill_text(fills.text, texte, zeit, oid);
    } catch (const nlohmann::json::exception& e) {
      fills.fehler = e.what();
      fills.text.resize(vorher);
    }
  }
  return fills;
}

// Every fill newest first with the columns of the listing and of the evaluation.
constexpr std::string_view kAlleAusfuehrungen =
    "SELECT zeit, konto, coin, seite, richtung, preis, menge, gebuehr,\n"
    "                    gebuehr_waehrung, gewinn, hash, oid, adresse, start_position, tid\n"
    "               FROM bot_handel\n"
    "              ORDER BY zeit DESC, tid DESC";

// Every funding payment in stored order, as the evaluation's payments read them.
constexpr std::string_view kAlleZahlungen = "SELECT zeit, konto, CAST(betrag AS REAL) FROM bot_finanzierung";

// All the listing reads, taken under the database lock.
struct Gelesen {
  std::vector<std::int32_t> jahre;
  std::int32_t jahr = 0;
  std::optional<std::string> filter;
  JeKonto je_konto;
  Summierer alle_summen;
  FillsText fills;
  std::vector<FinanzierungTag> tage;
  std::vector<std::pair<std::string, std::string>> konten;  // id and name, bots' accounts first
  std::optional<AuswertungsDaten> alle;                     // every account's evaluation rows
  std::vector<std::optional<AuswertungsDaten>> je_id;       // each account's, only without `alle`
  std::optional<AuswertungsDaten> auswahl;                  // the listed selection's, where `alle` does not serve
};

// An evaluation row with where its key's parts end, for the fold's order.
struct Faltzeile {
  AuswertungsZeile zeile;
  std::uint32_t konto_ende = 0;
  std::uint32_t adresse_ende = 0;
};

// A fill's key by its three parts: the joined text and where its parts end.
struct Schluessel {
  std::string_view text;
  std::uint32_t konto_ende = 0;
  std::uint32_t adresse_ende = 0;
  bool operator==(const Schluessel&) const = default;
  std::array<std::string_view, 3> teile() const {
    return {text.substr(0, konto_ende), text.substr(konto_ende + 1, adresse_ende - konto_ende - 1),
            text.substr(adresse_ende + 1)};
  }
};
struct SchluesselHash {
  std::size_t operator()(const Schluessel& s) const {
    return std::hash<std::string_view>{}(s.text) ^ (std::size_t{s.konto_ende} << 1) ^
           (std::size_t{s.adresse_ende} << 17);
  }
};

// The fold's order (account, address, coin, time, trade id) of rows read
// newest first: each key's rows oldest first, the keys (few) sorted.
std::vector<AuswertungsZeile> in_faltordnung(std::vector<Faltzeile>& zeilen) {
  std::unordered_map<Schluessel, std::size_t, SchluesselHash> gruppe_von;
  std::vector<Schluessel> schluessel;
  std::vector<std::size_t> gruppe(zeilen.size());
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    const Schluessel k{zeilen[i].zeile.schluessel, zeilen[i].konto_ende, zeilen[i].adresse_ende};
    const auto [it, neu] = gruppe_von.try_emplace(k, schluessel.size());
    if (neu) schluessel.push_back(k);
    gruppe[i] = it->second;
  }
  std::vector<std::size_t> reihe(schluessel.size());
  for (std::size_t g = 0; g < reihe.size(); ++g) reihe[g] = g;
  std::sort(reihe.begin(), reihe.end(),
            [&](std::size_t a, std::size_t b) { return schluessel[a].teile() < schluessel[b].teile(); });
  // Where each key's rows begin in the answer.
  std::vector<std::size_t> anzahl(schluessel.size()), stelle(schluessel.size());
  for (std::size_t g : gruppe) ++anzahl[g];
  std::size_t bisher = 0;
  for (std::size_t g : reihe) {
    stelle[g] = bisher;
    bisher += anzahl[g];
  }
  std::vector<AuswertungsZeile> out(zeilen.size());
  for (std::size_t i = zeilen.size(); i-- > 0;) out[stelle[gruppe[i]]++] = std::move(zeilen[i].zeile);
  return out;
}

// The accounts a scan meets, each once; accounts are few and come in runs, so
// a short list that tries the last hit first beats a set.
class KontenListe {
 public:
  void sehen(std::string_view konto) {
    if (letzter_ < konten_.size() && konten_[letzter_] == konto) return;
    for (letzter_ = 0; letzter_ < konten_.size(); ++letzter_)
      if (konten_[letzter_] == konto) return;
    konten_.emplace_back(konto);
  }
  std::vector<std::string>& alle() { return konten_; }

 private:
  std::vector<std::string> konten_;
  std::size_t letzter_ = 0;
};

// The funding payments, each with its local date, for the years and the
// evaluation; nothing when a time lies where the database gives the dates.
struct ZahlungenGelesen {
  std::vector<std::pair<std::int32_t, Zahlung>> zahlungen;  // with the local year
  std::set<std::int32_t, std::greater<>> jahre;
};

std::optional<ZahlungenGelesen> alle_zahlungen(db::Connection& connection, KontenListe& konten) {
  ZahlungenGelesen z;
  LokaleTage tage;
  auto& query = connection.cached(kAlleZahlungen);
  db::ResetAfter fertig(query);
  while (query.executeStep()) {
    Zahlung zahlung;
    zahlung.zeit = db::integer_column(query, 0, "Finanzierung");
    konten.sehen(db::text_column_view(query, 1, "Konto"));
    zahlung.betrag = db::real_column(query, 2, "Finanzierung");
    const auto tag = tage.tag(zahlung.zeit / 1000);
    if (!tag) return std::nullopt;
    zahlung.tag.assign(tag->text.data(), tag->text.size());
    z.jahre.insert(tag->jahr);
    z.zahlungen.emplace_back(tag->jahr, std::move(zahlung));
  }
  return z;
}

// The reads of `lesen` in one pass over the fills and one over the payments:
// the years, the accounts, the listed fills and every account's evaluation
// rows come from the same scans. Nothing when a time lies where the local
// dates are the database's own to give, or an account's id holds the key's
// separator; the caller then reads the usual way.
std::optional<Gelesen> in_einem_durchgang(db::Connection& connection, std::optional<std::int32_t> gewuenscht,
                                          std::optional<std::string> filter, std::vector<std::string> bot_konten) {
  Gelesen g;
  g.filter = std::move(filter);
  KontenListe tabellen_konten;
  auto zahlungen = alle_zahlungen(connection, tabellen_konten);
  if (!zahlungen) return std::nullopt;
  std::set<std::int32_t, std::greater<>>& jahre = zahlungen->jahre;
  const std::optional<std::int32_t> neuestes_geld = jahre.empty() ? std::nullopt : std::optional(*jahre.begin());

  LokaleTage tage;
  std::vector<Faltzeile> faltzeilen;
  auto& query = connection.cached(kAlleAusfuehrungen);
  db::ResetAfter fertig(query);
  std::optional<Spalten> spalten;
  std::array<std::string_view, 12> texte;
  std::optional<std::int32_t> jahr = gewuenscht;
  while (query.executeStep()) {
    if (!spalten) spalten.emplace(query);
    const std::int64_t zeit = spalten->integer(0);
    for (int i = 1; i <= 10; ++i) texte[i] = spalten->text(i);
    const std::int64_t oid = spalten->integer(11);
    const std::string_view adresse = spalten->text(12);
    const std::string_view start = spalten->text(13);
    (void)spalten->integer(14);
    const auto tag = tage.tag(zeit / 1000);
    if (!tag) return std::nullopt;
    // The first fill is the newest: its year or a newer one of the payments.
    if (!jahr) jahr = std::max(tag->jahr, neuestes_geld.value_or(tag->jahr));
    jahre.insert(tag->jahr);

    const std::string_view konto = texte[1];
    tabellen_konten.sehen(konto);
    std::string schluessel;
    schluessel.reserve(konto.size() + adresse.size() + texte[2].size() + 2);
    schluessel.append(konto).append(1, '|').append(adresse).append(1, '|').append(texte[2]);
    faltzeilen.push_back({auswertungs_zeile(std::move(schluessel), zeit, tag->jahr,
                                            std::string(tag->text.data(), tag->text.size()), texte[3], texte[6], start,
                                            texte[7], texte[8], texte[9]),
                          static_cast<std::uint32_t>(konto.size()),
                          static_cast<std::uint32_t>(konto.size() + 1 + adresse.size())});

    if (*jahr != 0 && tag->jahr != *jahr) continue;
    // The amounts as the evaluation row has just read them.
    const AuswertungsZeile& gelesen = faltzeilen.back().zeile;
    Betraege b;
    b.gewinn = gelesen.gewinn;
    if (ist_kontowaehrung(texte[8])) b.gebuehr = gelesen.gebuehr;
    g.je_konto[konto].fill(b);
    g.alle_summen.fill(b);
    if (g.fills.fehler || (g.filter && konto != *g.filter)) continue;
    const std::size_t vorher = g.fills.text.size();
    if (vorher != 0) g.fills.text += ',';
    try {
      fill_text(g.fills.text, texte, zeit, oid);
    } catch (const nlohmann::json::exception& e) {
      g.fills.fehler = e.what();
      g.fills.text.resize(vorher);
    }
  }

  // The bots' accounts first, then those only the tables know, in byte order.
  std::vector<std::string>& nur_tabellen = tabellen_konten.alle();
  std::sort(nur_tabellen.begin(), nur_tabellen.end());
  std::vector<std::string> konten = std::move(bot_konten);
  for (auto& konto : nur_tabellen)
    if (std::find(konten.begin(), konten.end(), konto) == konten.end()) konten.push_back(std::move(konto));
  // A separator in an id would let the fold join two accounts' keys.
  if (std::any_of(konten.begin(), konten.end(), [](const auto& k) { return k.find('|') != std::string::npos; }))
    return std::nullopt;
  for (std::string& id : konten) {
    std::string name = konto_anzeigename(connection, id);
    g.konten.emplace_back(std::move(id), std::move(name));
  }

  g.jahre.assign(jahre.begin(), jahre.end());
  g.jahr = jahr ? *jahr : neuestes_geld ? *neuestes_geld : dieses_jahr(connection);
  g.tage = finanzierung_lesen(connection, g.jahr);

  AuswertungsDaten alle;
  alle.jahr = g.jahr;
  alle.zeilen = in_faltordnung(faltzeilen);
  for (auto& [zahlungsjahr, zahlung] : zahlungen->zahlungen)
    if (g.jahr == 0 || zahlungsjahr == g.jahr) alle.zahlungen.push_back(std::move(zahlung));
  g.alle = std::move(alle);
  if (g.filter) {
    auto gelesen = auswertung_lesen(connection, g.jahr, g.filter);
    if (!gelesen) throw SQLite::Exception(gelesen.error());
    g.auswahl = std::move(*gelesen);
  }
  return g;
}

Gelesen lesen(db::Connection& connection, std::optional<std::int32_t> gewuenscht,
              const std::optional<std::string>& konto) {
  std::optional<std::string> filter;
  if (konto) {
    const std::string_view ohne_rand = platform::trim_white_space(*konto);
    if (!ohne_rand.empty()) filter = std::string(ohne_rand);
  }
  auto mit_bots = accounts_with_bots(connection);
  if (!mit_bots) throw SQLite::Exception(mit_bots.error());
  // The fold keeps each account, address and coin apart, so one evaluation of
  // all accounts holds every account's closed trades.
  try {
    std::vector<std::string> bot_konten;
    for (const auto& k : *mit_bots) bot_konten.push_back(k.konto);
    if (auto g = in_einem_durchgang(connection, gewuenscht, filter, std::move(bot_konten))) return std::move(*g);
  } catch (const std::exception&) {
    // an unreadable row: the usual reads name it as they always have
  }

  std::vector<std::pair<std::string, std::string>> konten;
  for (std::string& id : konten_lesen(connection)) {
    std::string name = konto_anzeigename(connection, id);
    konten.emplace_back(std::move(id), std::move(name));
  }
  // An account's own evaluation is only needed when the one of all fails.
  const bool eine_auswertung =
      std::none_of(konten.begin(), konten.end(), [](const auto& k) { return k.first.find('|') != std::string::npos; });

  Gelesen g;
  g.jahre = jahre_lesen(connection);
  g.jahr = gewuenscht ? *gewuenscht : !g.jahre.empty() ? g.jahre.front() : dieses_jahr(connection);
  g.filter = std::move(filter);
  g.fills = ausfuehrungen_lesen(connection, g.jahr, g.filter, g.je_konto, g.alle_summen);
  g.tage = finanzierung_lesen(connection, g.jahr);
  g.konten = std::move(konten);
  if (eine_auswertung) {
    if (auto gelesen = auswertung_lesen(connection, g.jahr, std::nullopt)) g.alle = std::move(*gelesen);
  }
  if (!g.alle)
    for (const auto& k : g.konten) {
      auto gelesen = auswertung_lesen(connection, g.jahr, k.first);
      g.je_id.push_back(gelesen ? std::optional(std::move(*gelesen)) : std::nullopt);
    }
  if (!g.alle || g.filter) {
    auto gelesen = auswertung_lesen(connection, g.jahr, g.filter);
    if (!gelesen) throw SQLite::Exception(gelesen.error());
    g.auswahl = std::move(*gelesen);
  }
  return g;
}

// The answer from what was read, without the lock.
std::expected<JsonText, std::string> schreiben(Gelesen& g) {
  for (const auto& t : g.tage) {
    g.je_konto[t.konto].tag(t);
    g.alle_summen.tag(t);
  }
  std::optional<HandelAuswertung> alle;
  if (g.alle) alle = auswerten(*g.alle);
  std::unordered_map<std::string_view, std::uint32_t> geschlossen;
  if (alle)
    for (const auto& e : alle->ergebnisse) ++geschlossen[e.konto];

  std::vector<HandelKonto> konten;
  konten.reserve(g.konten.size());
  for (std::size_t i = 0; i < g.konten.size(); ++i) {
    HandelKonto k;
    k.konto = std::move(g.konten[i].first);
    k.name = std::move(g.konten[i].second);
    if (const Summierer* s = g.je_konto.find(k.konto)) k.summe = s->fertig();
    if (alle) {
      auto it = geschlossen.find(k.konto);
      k.summe.trades = it == geschlossen.end() ? 0 : it->second;
    } else if (g.je_id[i]) {
      k.summe.trades = auswerten(*g.je_id[i]).trades;
    }  // else a failing evaluation keeps the number of fills
    konten.push_back(std::move(k));
  }
  std::vector<std::string> schluessel;
  schluessel.reserve(konten.size());
  for (const auto& k : konten) schluessel.push_back(platform::to_lower_case(k.name));
  std::vector<std::size_t> reihenfolge(konten.size());
  for (std::size_t i = 0; i < reihenfolge.size(); ++i) reihenfolge[i] = i;
  std::stable_sort(reihenfolge.begin(), reihenfolge.end(),
                   [&](std::size_t a, std::size_t b) { return schluessel[a] < schluessel[b]; });
  nlohmann::ordered_json konten_json = nlohmann::ordered_json::array();
  for (std::size_t i : reihenfolge) konten_json.push_back(std::move(konten[i]));

  // The filtered totals are the account's own: the same fills and days in the same order.
  HandelSumme summe;
  if (g.filter) {
    const Summierer* s = g.je_konto.find(*g.filter);
    summe = s ? s->fertig() : Summierer{}.fertig();
    std::erase_if(g.tage, [&](const FinanzierungTag& t) { return t.konto != *g.filter; });
  } else {
    summe = g.alle_summen.fertig();
  }
  const HandelAuswertung auswertung = alle && !g.filter ? std::move(*alle) : auswerten(*g.auswahl);
  summe.trades = auswertung.trades;

  // Members in the documented order; a text that is not UTF-8 rejects the
  // call with the writer's message for the first one in that order.
  try {
    std::string kopf;
    kopf += "{\"jahre\":";
    json_text::value(kopf, nlohmann::ordered_json(g.jahre));
    kopf += ",\"jahr\":";
    json_text::integer(kopf, g.jahr);
    kopf += ",\"konten\":";
    json_text::value(kopf, konten_json);
    if (g.fills.fehler) return std::unexpected(std::move(*g.fills.fehler));
    kopf += ",\"trades\":[";
    // The fills are most of the answer: where their text has the room, the
    // answer grows around it instead of taking a copy of it.
    const std::size_t groesse = kopf.size() + g.fills.text.size() + 64 * auswertung.ergebnisse.size() + 4096;
    std::string out;
    if (g.fills.text.capacity() >= groesse) {
      out = std::move(g.fills.text);
      out.insert(0, kopf);
    } else {
      out.reserve(groesse);
      out.append(kopf).append(g.fills.text);
    }
    out += "],\"finanzierung\":";
    json_text::value(out, nlohmann::ordered_json(g.tage));
    out += ",\"summe\":";
    json_text::value(out, nlohmann::ordered_json(summe));
    out += ",\"auswertung\":";
    auswertung_text(out, auswertung);
    out += '}';
    return JsonText{std::move(out)};
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

HandelSumme handel_summe(const std::vector<Ausfuehrung>& trades, const std::vector<FinanzierungTag>& tage) {
  Summierer s;
  for (const auto& a : trades) s.fill(betraege(a.gewinn, a.gebuehr, a.gebuehr_waehrung));
  for (const auto& t : tage) s.tag(t);
  return s.fertig();
}

std::expected<JsonText, std::string> bot_handel_liste(AppState& state, std::optional<std::int32_t> jahr,
                                                      const std::optional<std::string>& konto) {
  std::expected<Gelesen, std::string> gelesen;
  {
    auto connection = state.db.lock();
    if (!connection) return std::unexpected(std::string(kDatenbankNichtLesbar));
    gelesen = db::catch_sqlite([&] { return lesen(**connection, jahr, konto); });
  }
  if (!gelesen) return std::unexpected(std::move(gelesen.error()));
  return schreiben(*gelesen);
}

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

}  // namespace korvex::bot_handel
