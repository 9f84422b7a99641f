/*
 * Turns stored fills and funding payments into closed trades, totals, a result curve and sums per
 * day. Reading and computing are separate: the rows are loaded into plain structs first, and the
 * evaluation then works on those without a connection. The fold walks the fills in the order the
 * query returns, carrying position and result from one group to the next, so rows in another order
 * would give wrong trades. Trades feed the counts, sums and extremes, while the curve and the days
 * are built from the single fills and payments. Strings seen through views stay owned by the
 * loaded data.
 */
#include "modules/bot_handel/handel_auswerten.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "app/json_text.hpp"
#include "db/columns.hpp"
#include "modules/bot_handel/zahl_aus_text.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

// The "{}" is replaced by the year condition, which uses ?1. There is no ORDER BY because
// auswerten sorts payments together with the fills.
constexpr std::string_view kFinanzierung =
    "SELECT zeit, date(zeit / 1000, 'unixepoch', 'localtime'), CAST(betrag AS REAL)\n"
    "               FROM bot_finanzierung\n"
    "              WHERE {} AND (?2 IS NULL OR konto = ?2)";

// In milliseconds, the unit of zeit.
constexpr std::int64_t kStunde = 3'600'000;
constexpr std::string_view kZeile = "Ausführung";
constexpr std::string_view kZahlung = "Finanzierung";

// Time and year come from the closing fills, so a trade opened in December and closed in January
// belongs wholly to the new year. The index is valid only for the vector that was folded.
struct GeschlossenerTrade {
  std::size_t schluessel = 0;  // index of a row with the trade's key
  double ergebnis = 0;
  std::int64_t zeit = 0;
  std::int32_t jahr = 0;
};

// The view borrows the day text from the AuswertungsDaten being evaluated, which must outlive the
// booking.
struct Buchung {
  std::string_view tag;
  std::int64_t zeit = 0;
  double betrag = 0;
};

bool gleich(double a, double b) {
  return std::abs(a - b) <= std::max({1.0, std::abs(a), std::abs(b)}) * 1e-9;
}

// Needed because sums of doubles rarely cancel exactly: 0.1 + 0.2 - 0.3 leaves about 5.6e-17,
// which must count as flat.
bool null_gegen(double x, double massstab) { return std::abs(x) <= std::max(1.0, massstab) * 1e-9; }

// NULL is bound explicitly because the statement is cached and an SQLite reset keeps old bindings;
// NULL also switches the account filter off.
void bind_konto(SQLite::Statement& query, int index, const std::optional<std::string>& konto) {
  if (konto) query.bind(index, *konto);
  else query.bind(index);
}

std::int32_t jahr_spalte(SQLite::Statement& query, int index) {
  return static_cast<std::int32_t>(db::integer_column(query, index, kZeile));
}

std::vector<AuswertungsZeile> zeilen_lesen(db::Connection& connection, const std::optional<std::string>& konto) {
  auto& query = connection.cached(AUSWERTUNG_ZEILEN);
  db::ResetAfter fertig(query);
  bind_konto(query, 1, konto);
  std::vector<AuswertungsZeile> zeilen;
  while (query.executeStep()) {
    std::string schluessel = db::text_column(query, 0, kZeile);
    const std::int64_t zeit = db::integer_column(query, 1, kZeile);
    const std::int32_t jahr = jahr_spalte(query, 2);
    std::string tag = db::text_column(query, 3, kZeile);
    // Read in column order: a column of another kind fails with the first one's text.
    std::array<std::string_view, 6> texte;
    // These views are turned into numbers before the next step, since SQLite may release a row's
    // text when the statement moves on.
    for (int i = 0; i < 6; ++i) texte[static_cast<std::size_t>(i)] = db::text_column_view(query, 4 + i, kZeile);
    zeilen.push_back(auswertungs_zeile(std::move(schluessel), zeit, jahr, std::move(tag), texte[0], texte[1],
                                       texte[2], texte[3], texte[4], texte[5]));
  }
  return zeilen;
}

// The position before a chunk of fills of one order at one millisecond.
double startposition(const AuswertungsZeile* anfang, const AuswertungsZeile* ende, double position) {
  // A single fill has no chain to resolve; without a stored start the carried position is used.
  if (ende - anfang == 1) return anfang->start.value_or(position);
  // Parts of one order chain their start positions: the chunk starts at the
  // one part whose start is no part's end.
  std::vector<double> enden;
  // For buys of 2 and 3 from flat, the starts are 0 and 2 and the ends 2 and 5. Only start 0 is no
  // end, so the chunk begins at 0, whatever order the rows came in.
  for (const auto* z = anfang; z != ende; ++z)
    if (z->start) enden.push_back(*z->start + z->menge);
  const AuswertungsZeile* erster = nullptr;
  std::size_t kandidaten = 0;
  for (const auto* z = anfang; z != ende; ++z) {
    if (!z->start) continue;
    const bool ist_ende = std::any_of(enden.begin(), enden.end(), [&](double e) { return gleich(*z->start, e); });
    if (!ist_ende) {
      ++kandidaten;
      erster = z;
    }
  }
  // With no candidate, as when the parts form a loop, or with several, the chain is ambiguous and
  // the carried position decides.
  return kandidaten == 1 ? *erster->start : position;
}

std::vector<GeschlossenerTrade> falten(const std::vector<AuswertungsZeile>& zeilen) {
  std::vector<GeschlossenerTrade> trades;
  double position = 0;
  bool offen = false;
  double r = 0;
  const AuswertungsZeile* voriger = nullptr;
  for (std::size_t i = 0; i < zeilen.size();) {
    const AuswertungsZeile& erste = zeilen[i];
    // Fills with the same key and millisecond are folded as one step, because their order within
    // that millisecond is not certain.
    std::size_t j = i + 1;
    while (j < zeilen.size() && zeilen[j].zeit == erste.zeit && zeilen[j].schluessel == erste.schluessel) ++j;

    if (voriger == nullptr || voriger->schluessel != erste.schluessel) {
      position = 0;  // a trade left open on the previous key is dropped
      offen = false;
    }
    double s = 0, g = 0, f = 0;
    for (std::size_t k = i; k < j; ++k) {
      s += zeilen[k].menge;
      g += zeilen[k].gewinn;
      f += zeilen[k].gebuehr;
    }
    const double w = startposition(&zeilen[i], zeilen.data() + j, position);
    const double massstab = std::max(std::abs(w), std::abs(s));
    const double n = w + s;
    // The larger of start and change sets the scale, so the rounding rest of a big position still
    // counts as zero.
    const bool geschlossen = null_gegen(n, massstab);
    auto abschliessen = [&](double ergebnis) { trades.push_back({i, ergebnis, erste.zeit, erste.jahr}); };

    if (null_gegen(w, massstab)) {
      r = g - f;  // flat before: a trade opens (an open one without its closing fills is dropped)
      offen = true;
    } else if (geschlossen) {
      // Opening for a fee of 1 gives r = -1; closing with profit 10 and fee 1 records 8. If the
      // opening was never seen, the closing fills count alone.
      abschliessen((offen ? r : 0.0) + g - f);
      offen = false;
    } else if ((n > 0) != (w > 0)) {
      // Turned through zero: the profit closes the old trade, the fee is split.
      const double anteil = std::min(std::abs(w) / std::abs(s), 1.0);
      // Long 2 and selling 5 leaves -3: 2/5 of the fee goes to the closed trade, 3/5 starts the
      // result of the new short.
      abschliessen((offen ? r : 0.0) + g - f * anteil);
      r = -f * (1.0 - anteil);
      offen = true;
    } else {
      // The position grew or shrank without reaching zero, so profit from a partial close is
      // gathered until the trade ends.
      r = (offen ? r : 0.0) + g - f;
      offen = true;
    }
    // Exactly 0 is carried after a close, so rounding rests don't build up over later trades.
    position = geschlossen ? 0.0 : n;
    voriger = &erste;
    i = j;
  }
  return trades;
}

// The key is account|address|coin: "a|0x1|BTC" gives "a" here and "BTC" from the next function.
std::string_view vor_erstem_strich(std::string_view text) { return text.substr(0, text.find('|')); }
std::string_view nach_letztem_strich(std::string_view text) {
  const auto strich = text.rfind('|');
  return strich == std::string_view::npos ? text : text.substr(strich + 1);
}

}  // namespace

std::string mit_jahr_bedingung(std::string_view statement) {
  std::string out(statement);
  if (const auto stelle = out.find("{}"); stelle != std::string::npos) out.replace(stelle, 2, JAHR_BEDINGUNG);
  return out;
}

bool ist_kontowaehrung(std::string_view waehrung) {
  const std::string_view text = platform::trim_white_space(waehrung);
  if (text.empty()) return true;
  // The length check makes the fixed indexes below valid; text[3] is read only when there are four
  // characters.
  if (text.size() < 3 || text.size() > 4) return false;
  auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (klein(text[0]) != 'u' || klein(text[1]) != 's' || klein(text[2]) != 'd') return false;
  return text.size() == 3 || klein(text[3]) == 'c' || klein(text[3]) == 't';
}

double runden_6(double wert) { return std::round(wert * 1'000'000.0) / 1'000'000.0; }

void auswertung_text(std::string& out, const HandelAuswertung& a) {
  // Writes a list of pairs as [[first,second],...], or [] when empty; the caller supplies the
  // writer for the first member, as it is a time in one list and a date in the other.
  auto paare = [&out](const auto& liste, auto&& erstes) {
    out += '[';
    for (std::size_t i = 0; i < liste.size(); ++i) {
      out += i == 0 ? "[" : ",[";
      erstes(liste[i].first);
      out += ',';
      json_text::number(out, liste[i].second);
      out += ']';
    }
    out += ']';
  };
  out += "{\"trades\":";
  json_text::integer(out, a.trades);
  out += ",\"gewinner\":";
  json_text::integer(out, a.gewinner);
  out += ",\"verlierer\":";
  json_text::integer(out, a.verlierer);
  out += ",\"summe_gewinne\":";
  json_text::number(out, a.summe_gewinne);
  out += ",\"summe_verluste\":";
  json_text::number(out, a.summe_verluste);
  out += ",\"groesster_gewinn\":";
  json_text::number(out, a.groesster_gewinn);
  out += ",\"groesster_verlust\":";
  json_text::number(out, a.groesster_verlust);
  out += ",\"verlauf\":";
  paare(a.verlauf, [&out](std::int64_t zeit) { json_text::integer(out, zeit); });
  out += ",\"je_tag\":";
  paare(a.je_tag, [&out](const std::string& tag) { json_text::string(out, tag); });
  out += ",\"ergebnisse\":[";
  for (std::size_t i = 0; i < a.ergebnisse.size(); ++i) {
    const HandelErgebnis& e = a.ergebnisse[i];
    out += i == 0 ? "{\"konto\":" : ",{\"konto\":";
    json_text::string(out, e.konto);
    out += ",\"coin\":";
    json_text::string(out, e.coin);
    out += ",\"zeit\":";
    json_text::integer(out, e.zeit);
    out += ",\"ergebnis\":";
    json_text::number(out, e.ergebnis);
    out += '}';
  }
  out += "]}";
}

AuswertungsZeile auswertungs_zeile(std::string schluessel, std::int64_t zeit, std::int32_t jahr, std::string tag,
                                   std::string_view seite, std::string_view menge, std::string_view start,
                                   std::string_view gebuehr, std::string_view waehrung, std::string_view gewinn) {
  AuswertungsZeile z;
  z.schluessel = std::move(schluessel);
  z.zeit = zeit;
  z.jahr = jahr;
  z.tag = std::move(tag);
  const double betrag = zahl_aus_text(menge);
  // Any side other than "B" counts as a sale and gets a negative amount.
  z.menge = seite == "B" ? betrag : -betrag;
  // Kept optional because 0 means flat: a missing start read as 0 would make the fold open a new
  // trade in the middle of one.
  z.start = als_gleitkommazahl(platform::trim_white_space(start));
  z.gebuehr = ist_kontowaehrung(waehrung) ? zahl_aus_text(gebuehr) : 0.0;
  z.gewinn = zahl_aus_text(gewinn);
  return z;
}

namespace {

std::vector<Zahlung> zahlungen_aus(db::Connection& connection, std::int32_t jahr,
                                   const std::optional<std::string>& konto) {
  // Built once, on the first call, and reused as the text of the cached statement.
  static const std::string finanzierung = mit_jahr_bedingung(kFinanzierung);
  auto& query = connection.cached(finanzierung);
  db::ResetAfter fertig(query);
  query.bind(1, jahr);
  bind_konto(query, 2, konto);
  std::vector<Zahlung> zahlungen;
  while (query.executeStep()) {
    Zahlung z;
    z.zeit = db::integer_column(query, 0, kZahlung);
    z.tag = db::text_column(query, 1, kZahlung);
    z.betrag = db::real_column(query, 2, kZahlung);
    zahlungen.push_back(std::move(z));
  }
  return zahlungen;
}

}  // namespace

std::expected<std::vector<Zahlung>, std::string> zahlungen_lesen(db::Connection& connection, std::int32_t jahr,
                                                                 const std::optional<std::string>& konto) {
  return db::catch_sqlite([&] { return zahlungen_aus(connection, jahr, konto); });
}

std::expected<AuswertungsDaten, std::string> auswertung_lesen(db::Connection& connection, std::int32_t jahr,
                                                             const std::optional<std::string>& konto) {
  return db::catch_sqlite([&] {
    AuswertungsDaten daten;
    daten.jahr = jahr;
    // Fills are read for all years, because a trade closed in the chosen year may have opened
    // earlier and the fold needs its whole history.
    daten.zeilen = zeilen_lesen(connection, konto);
    daten.zahlungen = zahlungen_aus(connection, jahr, konto);
    return daten;
  });
}

HandelAuswertung auswerten(const AuswertungsDaten& daten) {
  const std::vector<AuswertungsZeile>& zeilen = daten.zeilen;
  const std::int32_t jahr = daten.jahr;
  HandelAuswertung a;

  for (const GeschlossenerTrade& t : falten(zeilen)) {
    // The year is filtered after folding, by the closing time.
    if (jahr != 0 && t.jahr != jahr) continue;
    ++a.trades;
    const std::string_view schluessel = zeilen[t.schluessel].schluessel;
    a.ergebnisse.push_back({std::string(vor_erstem_strich(schluessel)), std::string(nach_letztem_strich(schluessel)),
                            t.zeit, runden_6(t.ergebnis)});
    // Counts and sums use the unrounded result, so a win of 0.0000001 counts as a winner though it
    // is listed as 0.
    const double x = t.ergebnis;
    if (x > 0) {
      ++a.gewinner;
      a.summe_gewinne += x;
      a.groesster_gewinn = std::max(a.groesster_gewinn, x);
    } else {
      ++a.verlierer;
      a.summe_verluste += x;
      a.groesster_verlust = std::min(a.groesster_verlust, x);
    }
  }

  // Bookings include fills of trades still open, and funding, so the curve's end can differ from
  // the sum of the closed trades.
  std::vector<Buchung> buchungen;
  buchungen.reserve(zeilen.size() + daten.zahlungen.size());
  for (const AuswertungsZeile& z : zeilen)
    if (jahr == 0 || z.jahr == jahr) buchungen.push_back({z.tag, z.zeit, z.gewinn - z.gebuehr});
  for (const Zahlung& z : daten.zahlungen) buchungen.push_back({z.tag, z.zeit, z.betrag});
  // A stable sort keeps bookings of the same millisecond in fixed order, fills before payments.
  std::stable_sort(buchungen.begin(), buchungen.end(),
                   [](const Buchung& x, const Buchung& y) { return x.zeit < y.zeit; });

  // Sorted by time, a day's bookings come in one run: look its sum up once per run.
  std::map<std::string_view, double> tage;
  // Pointers to values in a std::map stay valid when further days are inserted.
  double* tagessumme = nullptr;
  std::string_view voriger_tag;
  for (const Buchung& b : buchungen) {
    if (tagessumme == nullptr || b.tag != voriger_tag) {
      tagessumme = &tage[b.tag];
      voriger_tag = b.tag;
    }
    *tagessumme += b.betrag;
  }
  a.je_tag.reserve(tage.size());
  for (const auto& [tag, summe] : tage) a.je_tag.emplace_back(std::string(tag), runden_6(summe));

  if (!buchungen.empty()) {
    // Sorting makes these the earliest and latest times. A span of 2,500 hours gives a width of 3
    // hours, about 834 steps.
    const std::int64_t t0 = buchungen.front().zeit;
    const std::int64_t t1 = buchungen.back().zeit;
    // One hour while the span is under 1,000 hours, one more per further 1,000: about a thousand points.
    const std::int64_t breite = ((t1 - t0) / (1000 * kStunde)) * kStunde + kStunde;
    // The curve starts at 0, so the first bucket shows as a change.
    a.verlauf.emplace_back(t0, 0.0);
    double summe = 0;
    for (std::size_t i = 0; i < buchungen.size();) {
      // Empty buckets give no point. At one hour's width, bookings of 5 at 0:10, -2 at 0:40 and 4
      // at 3:20 give 0 at 0:10, 3 at 0:40 and 7 at 3:20.
      const std::int64_t eimer = (buchungen[i].zeit - t0) / breite;
      std::size_t j = i;
      for (; j < buchungen.size() && (buchungen[j].zeit - t0) / breite == eimer; ++j) summe += buchungen[j].betrag;
      a.verlauf.emplace_back(buchungen[j - 1].zeit, runden_6(summe));
      i = j;
    }
  }
  return a;
}

std::expected<HandelAuswertung, std::string> handel_auswerten(db::Connection& connection, std::int32_t jahr,
                                                              const std::optional<std::string>& konto) {
  // Here the fold also runs under the caller's lock; calling the two parts separately lets the
  // lock go after reading.
  auto daten = auswertung_lesen(connection, jahr, konto);
  if (!daten) return std::unexpected(std::move(daten.error()));
  return auswerten(*daten);
}

}  // namespace korvex::bot_handel
