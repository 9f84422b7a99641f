/*
 * Turns a list of trades into the report's numbers: key figures, leverage simulations, return
 * distribution, months, losing streak, drawdown and prop-firm verdicts. Returns and excursions
 * come in as fractions (0.05 is 5 %) and leave as percentages. The calculations walk the list in
 * the order given and compound from trade to trade, so the caller must pass it in time order;
 * nothing here sorts trades. Apart from open_trade_adjustment, which edits the key figures in
 * place, the functions leave their input unchanged, and no state outlives a call.
 */
#include "modules/report/kennzahlen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "app/utc_time.hpp"

namespace korvex::report {
namespace {

using Json = nlohmann::ordered_json;

// Days since 1970-01-01 of a time in UTC, rounded down also before the epoch.
std::int64_t tag_nummer(std::int64_t ms) {
  constexpr std::int64_t kTag = 86'400'000;
  std::int64_t tage = ms / kTag;
  // Division cuts toward zero, so a negative remainder needs one day less: -1 ms gives 0 with
  // remainder -1 and becomes day -1, 1969-12-31.
  if (ms % kTag < 0) --tage;
  return tage;
}

UtcDatum datum(std::int64_t ms) { return datum_aus_tagen(tag_nummer(ms)); }

// A float to a whole number, saturating at the 64-bit limits; not-a-number is 0.
std::int64_t saettigend(double x) {
  if (std::isnan(x)) return 0;
  // The literal rounds to 2^63 as a double, one past the largest 64-bit value, so ">=" also
  // catches the value whose cast would be undefined.
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t doppelt_saettigend(std::int64_t x) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Tested before multiplying, since signed overflow is undefined. At exactly kMax / 2 the doubled
  // value still fits.
  if (x > kMax / 2) return kMax;
  if (x < kMin / 2) return kMin;
  return x * 2;
}

// A return of exactly 0 counts as a loss, and so does not-a-number, because the comparison is
// negated. Key figures and losing streak share this split.
bool ist_verlierer(const Trade& t) { return !(t.rendite > 0.0); }

}  // namespace

std::string utc_day(std::int64_t ms) {
  const auto d = datum(ms);
  return fmt::format("{:04}-{:02}-{:02}", d.jahr, d.monat, d.tag);
}

std::string utc_month(std::int64_t ms) {
  const auto d = datum(ms);
  return fmt::format("{:04}-{:02}", d.jahr, d.monat);
}

// The ordered object keeps the keys in the order they are assigned. An infinite max_hebel, set
// when no trade had an excursion, is written as null once the JSON is dumped to text.
void to_json(Json& out, const Kennzahlen& k) {
  out = Json::object();
  out["trades"] = k.trades;
  out["gewinner"] = k.gewinner;
  out["verlierer"] = k.verlierer;
  out["trefferquote"] = k.trefferquote;
  out["profit_factor"] = k.profit_factor;
  out["mittel_je_trade"] = k.mittel_je_trade;
  out["avg_gewinn"] = k.avg_gewinn;
  out["avg_verlust"] = k.avg_verlust;
  out["bester"] = k.bester;
  out["schlechtester"] = k.schlechtester;
  out["schlechteste_exkursion"] = k.schlechteste_exkursion;
  out["zweitschlechteste_exkursion"] = k.zweitschlechteste_exkursion;
  out["median_exkursion"] = k.median_exkursion;
  out["max_hebel"] = k.max_hebel;
  out["equity_drawdown"] = k.equity_drawdown;
  out["schlechtester_tag"] = k.schlechtester_tag;
  out["handelstage"] = k.handelstage;
  out["long"] = k.long_;
  out["short"] = k.short_;
  out["von_ms"] = k.von_ms;
  out["bis_ms"] = k.bis_ms;
  out["rendite_gesamt"] = k.rendite_gesamt;
}

void to_json(Json& out, const VerteilungEintrag& e) {
  out = Json::object();
  out["von"] = e.von;
  out["bis"] = e.bis;
  out["anzahl"] = e.anzahl;
}

void to_json(Json& out, const MonatEintrag& e) {
  out = Json::object();
  out["monat"] = e.monat;
  out["start"] = e.start;
  out["ende"] = e.ende;
  out["rendite"] = e.rendite;
  out["trades"] = e.trades;
}

void to_json(Json& out, const Hebelstufe& h) {
  out = Json::object();
  out["hebel"] = h.hebel;
  out["endkapital"] = h.endkapital;
  out["rendite"] = h.rendite;
  out["faktor"] = h.faktor;
  out["liquidiert"] = h.liquidiert;
  out["liquidiert_am"] = h.liquidiert_am ? Json(*h.liquidiert_am) : Json(nullptr);
}

void to_json(Json& out, const Verlustserie& v) {
  out = Json::object();
  out["trades"] = v.trades;
  out["von_ms"] = v.von_ms;
  out["bis_ms"] = v.bis_ms;
  out["ohne_hebel"] = v.ohne_hebel;
  out["mit_hebel"] = v.mit_hebel;
}

void to_json(Json& out, const Rueckgang& r) {
  out = Json::object();
  out["ohne_hebel"] = r.ohne_hebel;
  out["mit_hebel"] = r.mit_hebel;
  out["von_ms"] = r.von_ms;
  out["bis_ms"] = r.bis_ms;
}

// Both bounds are inclusive and apply to the entry time; a missing bound leaves that side open.
// The order of the trades is kept.
std::vector<Trade> trades_in_window(const std::vector<Trade>& trades, std::optional<std::int64_t> von,
                                    std::optional<std::int64_t> bis) {
  std::vector<Trade> kept;
  for (const auto& t : trades) {
    if (von && t.eingestiegen < *von) continue;
    if (bis && t.eingestiegen > *bis) continue;
    kept.push_back(t);
  }
  return kept;
}

std::expected<Kennzahlen, std::string> report_key_figures(const std::vector<Trade>& trades) {
  if (trades.empty()) return std::unexpected(std::string("Keine Trades im gewählten Zeitraum."));
  Kennzahlen k;
  const double n = static_cast<double>(trades.size());
  k.trades = static_cast<std::uint32_t>(trades.size());

  // The profit factor counts amounts once any trade carries one.
  const bool nach_wert = std::ranges::any_of(trades, [](const Trade& t) { return t.wert != 0.0; });
  double summe = 0.0, gewinn_summe = 0.0, verlust_summe = 0.0, pf_gewinne = 0.0, pf_verluste = 0.0;
  double equity = 1.0, peak = 1.0, drawdown = 0.0, produkt = 1.0;
  double bester = trades.front().rendite, schlechtester = trades.front().rendite;
  std::map<std::int64_t, double> tage;  // by UTC day number
  // One pass gathers everything that depends on order or sums. The split into winners and losers
  // goes by rendite even when the profit factor adds up wert, and a loser's amount enters by
  // magnitude.
  for (const auto& t : trades) {
    const double wert = nach_wert ? t.wert : t.rendite;
    if (ist_verlierer(t)) {
      ++k.verlierer;
      verlust_summe += t.rendite;
      pf_verluste += std::abs(wert);
    } else {
      ++k.gewinner;
      gewinn_summe += t.rendite;
      pf_gewinne += wert;
    }
    summe += t.rendite;
    bester = std::max(bester, t.rendite);
    schlechtester = std::min(schlechtester, t.rendite);
    equity *= 1.0 + t.rendite;
    peak = std::max(peak, equity);
    // The fall is measured from the highest equity so far, which starts at 1.0, so losses right at
    // the beginning count and peak is never 0.
    drawdown = std::max(drawdown, (peak - equity) / peak);
    produkt *= 1.0 + t.rendite;
    // Returns are added, not compounded, under the UTC day of the exit. Trades of -0.02 and -0.01
    // closed on one day make it -0.03.
    tage[tag_nummer(t.ausgestiegen)] += t.rendite;
    if (t.richtung == "Long") ++k.long_;
    if (t.richtung == "Short") ++k.short_;
  }
  k.trefferquote = k.gewinner / n * 100.0;
  // No losers (or losers of value 0): 0, which the report's verdict and stored reports rely on.
  k.profit_factor = pf_verluste == 0.0 ? 0.0 : pf_gewinne / pf_verluste;
  k.mittel_je_trade = summe / n * 100.0;
  k.avg_gewinn = k.gewinner > 0 ? gewinn_summe / k.gewinner * 100.0 : 0.0;
  k.avg_verlust = k.verlierer > 0 ? verlust_summe / k.verlierer * 100.0 : 0.0;
  k.bester = bester * 100.0;
  k.schlechtester = schlechtester * 100.0;

  std::vector<double> exkursionen;
  exkursionen.reserve(trades.size());
  for (const auto& t : trades) exkursionen.push_back(t.exkursion);
  std::ranges::sort(exkursionen, std::greater<>());
  // Sorted from largest down, the first two entries are the worst and second worst; a single trade
  // leaves the second at 0.
  k.schlechteste_exkursion = exkursionen[0] * 100.0;
  k.zweitschlechteste_exkursion = exkursionen.size() > 1 ? exkursionen[1] * 100.0 : 0.0;
  const double groesste = exkursionen[0];
  std::ranges::sort(exkursionen);
  // With an even count this takes the upper of the two middle values: of four, the third smallest.
  k.median_exkursion = exkursionen[exkursionen.size() / 2] * 100.0;
  // The leverage at which the worst excursion would use up the whole margin: 0.08 gives 12.5.
  // Without any excursion there is no such bound.
  k.max_hebel = groesste > 0.0 ? 1.0 / groesste : std::numeric_limits<double>::infinity();

  k.equity_drawdown = drawdown * 100.0;
  double schlechtester_tag = 0.0;
  // Starting from 0, only a losing day can win. The next line flips the sign, so -0.03 becomes
  // 3.0, the positive magnitude the prop-firm limits are compared with.
  for (const auto& [tag, tag_summe] : tage) schlechtester_tag = std::min(schlechtester_tag, tag_summe);
  k.schlechtester_tag = schlechtester_tag < 0.0 ? -schlechtester_tag * 100.0 : 0.0;
  // Counts days on which a trade was closed; days on which one was merely open do not add to it.
  k.handelstage = static_cast<std::uint32_t>(tage.size());
  k.von_ms = trades.front().eingestiegen;
  k.bis_ms = trades.back().ausgestiegen;
  k.rendite_gesamt = (produkt - 1.0) * 100.0;
  return k;
}

std::optional<double> open_trade_adjustment(Kennzahlen& k, std::optional<double> w) {
  // Acts only when the open trade is worse than every closed one. w is a fraction and the stored
  // figure a percentage, hence the factor 100. With a worst of 8 and w = 0.10, the worst becomes
  // 10, the second worst 8 and max_hebel 10; median, drawdown and day figures stay as they were.
  if (!w || !std::isfinite(*w) || !(*w > 0.0) || !(100.0 * *w > k.schlechteste_exkursion)) return std::nullopt;
  k.zweitschlechteste_exkursion = k.schlechteste_exkursion;
  k.schlechteste_exkursion = 100.0 * *w;
  k.max_hebel = 1.0 / *w;
  return 100.0 * *w;
}

double recommended_leverage(double max_hebel) {
  if (!std::isfinite(max_hebel) || max_hebel <= 1.0) return 1.0;
  // Half the bearable leverage, rounded down to a whole number but at least 1: 7.5 gives 3, and
  // 1.5 gives 1.
  return std::max(1.0, std::floor(max_hebel * 0.5));
}

std::vector<Hebelstufe> leverage_levels(const std::vector<Trade>& trades, double max_hebel, double startkapital) {
  // Goes one step beyond the rounded-up maximum, so the table also shows a level past the bearable
  // one: 4.2 gives levels 1 to 6. The clamp keeps it between 2 and 12 rows, and an unbounded
  // maximum gets 6.
  const int anzahl =
      std::isfinite(max_hebel) ? static_cast<int>(std::clamp(std::ceil(max_hebel) + 1.0, 2.0, 12.0)) : 6;
  std::vector<Hebelstufe> stufen;
  for (int hebel = 1; hebel <= anzahl; ++hebel)
    stufen.push_back(simulate_leverage(trades, startkapital, static_cast<double>(hebel)));
  return stufen;
}

Hebelstufe simulate_leverage(const std::vector<Trade>& trades, double startkapital, double hebel) {
  Hebelstufe stufe;
  stufe.hebel = hebel;
  double equity = startkapital;
  for (const auto& t : trades) {
    // The margin is gone once the move against the trade reached it, even
    // when the trade closed in profit afterwards.
    bool weg = t.exkursion * hebel >= 1.0;
    if (!weg) {
      // The whole equity is staked each time, so results compound: 1000 at a return of 0.05 and
      // leverage 2 becomes 1100.
      equity += t.rendite * equity * hebel;
      weg = equity <= 0.0;
    }
    if (weg) {
      // The run ends at the first liquidation, and later trades cannot revive it. The time noted
      // is that trade's entry; the exact moment of the loss is not in the data.
      stufe.liquidiert = true;
      stufe.liquidiert_am = t.eingestiegen;
      stufe.endkapital = 0.0;
      stufe.faktor = 0.0;
      stufe.rendite = -100.0;
      return stufe;
    }
  }
  stufe.endkapital = equity;
  stufe.faktor = equity / startkapital;
  stufe.rendite = (stufe.faktor - 1.0) * 100.0;
  return stufe;
}

std::vector<VerteilungEintrag> return_distribution(const std::vector<Trade>& trades) {
  std::map<std::int64_t, std::uint32_t> eimer;
  // Buckets are 2 points wide and named by their lower edge. Halving, flooring and doubling puts
  // 3.5 % into 2 to 4 and -1 % into -2 to 0; truncating would merge the buckets on both sides of
  // zero. Empty buckets get no entry.
  for (const auto& t : trades) ++eimer[doppelt_saettigend(saettigend(std::floor(t.rendite * 100.0 * 0.5)))];
  std::vector<VerteilungEintrag> verteilung;
  for (const auto& [von, anzahl] : eimer) {
    const auto unten = static_cast<double>(von);
    verteilung.push_back({unten, unten + 2.0, anzahl});
  }
  return verteilung;
}

std::vector<MonatEintrag> monthly_results(const std::vector<Trade>& trades, double hebel, double puffer,
                                          double startkapital) {
  std::vector<MonatEintrag> monate;
  double equity = startkapital;
  std::optional<std::pair<std::int64_t, unsigned>> voriger;  // year and month of the last row
  for (const auto& t : trades) {
    const UtcDatum d = datum(t.eingestiegen);
    // A new row starts whenever the entry month differs from the last row's. It opens with the
    // equity carried over, so each month's start equals the previous one's end; months without
    // trades have no row.
    if (!voriger || voriger->first != d.jahr || voriger->second != d.monat) {
      voriger.emplace(d.jahr, d.monat);
      monate.push_back({utc_month(t.eingestiegen), equity, equity, 0.0, 0});
    }
    equity += (1.0 - puffer) * equity * t.rendite * hebel;
    auto& zeile = monate.back();
    zeile.ende = equity;
    ++zeile.trades;
    // Recomputed after every trade, so the row is complete whenever the month happens to end.
    zeile.rendite = (zeile.ende / zeile.start - 1.0) * 100.0;
  }
  return monate;
}

std::optional<Verlustserie> losing_streak(const std::vector<Trade>& trades, double hebel, double puffer) {
  struct Lauf {
    std::size_t anfang = 0, laenge = 0;
    double produkt = 1.0;
  };
  std::optional<Lauf> bester;
  Lauf jetzt;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (!ist_verlierer(trades[i])) {
      jetzt = Lauf{};
      continue;
    }
    if (jetzt.laenge == 0) jetzt.anfang = i;
    ++jetzt.laenge;
    jetzt.produkt *= 1.0 + trades[i].rendite;
    // Checked at each loss, so a streak still running at the end of the list counts too. Between
    // equally long streaks the one with the deeper unleveraged loss wins, and a full tie keeps the
    // earlier.
    if (!bester || jetzt.laenge > bester->laenge ||
        (jetzt.laenge == bester->laenge && jetzt.produkt < bester->produkt))
      bester = jetzt;
  }
  if (!bester) return std::nullopt;
  Verlustserie serie;
  serie.trades = static_cast<std::uint32_t>(bester->laenge);
  serie.von_ms = trades[bester->anfang].eingestiegen;
  serie.bis_ms = trades[bester->anfang + bester->laenge - 1].ausgestiegen;
  serie.ohne_hebel = (bester->produkt - 1.0) * 100.0;
  double equity = 1.0;
  // Replays just the chosen streak with leverage, from 1.0 and never below 0. Two losses of 0.10
  // give -19 % without leverage and -36 % at leverage 2.
  for (std::size_t i = bester->anfang; i < bester->anfang + bester->laenge; ++i)
    equity = std::max(equity + (1.0 - puffer) * equity * trades[i].rendite * hebel, 0.0);
  serie.mit_hebel = (equity - 1.0) * 100.0;
  return serie;
}

// Two separate passes, without and with leverage; the period returned belongs to the leveraged
// one. Both falls are reported as negative percentages, unlike equity_drawdown in the key figures.
// An empty list gives zero falls and zero times.
Rueckgang drawdown_figures(const std::vector<Trade>& trades, double hebel) {
  Rueckgang r;
  double equity = 1.0, peak = 1.0, tiefster = 0.0;
  for (const auto& t : trades) {
    equity = std::max(equity * (1.0 + t.rendite), 0.0);
    peak = std::max(peak, equity);
    tiefster = std::max(tiefster, (peak - equity) / peak);
  }
  r.ohne_hebel = -100.0 * tiefster;

  const std::int64_t erster = trades.empty() ? 0 : trades.front().eingestiegen;
  std::int64_t peak_zeit = erster;
  r.von_ms = r.bis_ms = erster;
  equity = peak = 1.0;
  tiefster = 0.0;
  for (const auto& t : trades) {
    equity = std::max(equity + t.rendite * equity * hebel, 0.0);
    if (equity > peak) {
      peak = equity;
      peak_zeit = t.ausgestiegen;
    }
    // von_ms is taken from the peak standing at the time of this fall, so a later peak without a
    // deeper fall does not move the period. Until a new high is reached, that peak is the first
    // trade's entry. Of equal falls the first is kept.
    if (const double fall = (peak - equity) / peak; fall > tiefster) {
      tiefster = fall;
      r.bis_ms = t.ausgestiegen;
      r.von_ms = peak_zeit;
    }
  }
  r.mit_hebel = -100.0 * tiefster;
  return r;
}

std::expected<std::pair<std::vector<propfirm::FirmUrteil>, std::string>, std::string> prop_firm_verdicts(
    const propfirm::PropKennzahlen& figures, const std::optional<std::filesystem::path>& resource_folder) {
  auto rules = propfirm::read_prop_firm_rules(resource_folder);
  if (!rules) return std::unexpected(rules.error());
  // The verdicts come paired with the rule set's date, so the report can state how current the
  // rules are.
  return std::pair{propfirm::judge_firms(rules->firms, figures), std::move(rules->updated)};
}

}  // namespace korvex::report
