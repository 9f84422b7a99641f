/*
 * Assembles the closing report as one JSON record. build_report fetches the trades from the scan
 * service, narrows them to the period, derives the key figures and then feeds trades and figures
 * to the simulations and the prop-firm judgement. The steps depend on each other: the open trade
 * must be worked into the key figures before a leverage is derived from them. The first failing
 * step ends the run with its error text, so no partial report leaves here.
 */
#include "modules/report/bericht.hpp"

#include <algorithm>

#include "modules/propfirm/regelwerk.hpp"
#include "modules/report/kennzahlen.hpp"
#include "modules/report/trade_liste.hpp"

namespace korvex::report {
namespace {

using Json = nlohmann::ordered_json;

// The reply's member as the engine list carries it: null when absent.
nlohmann::json member_or_null(const Json& reply, const char* key) {
  // An absent member and an explicit null end up the same. The value is copied from the ordered
  // JSON type into the plain one, which the list in build_report uses.
  const auto it = reply.find(key);
  return it == reply.end() ? nlohmann::json(nullptr) : nlohmann::json(*it);
}

// The excursion of the trade still open at the period's end, when the reply has one as a number.
std::optional<double> offene_exkursion(const Json& reply) {
  // A missing member or one of the wrong type counts as no open trade, not as an error, so the
  // report is still built from the closed trades.
  const auto offen = reply.find("offen");
  if (offen == reply.end() || !offen->is_object()) return std::nullopt;
  const auto exkursion = offen->find("exkursion");
  if (exkursion == offen->end() || !exkursion->is_number()) return std::nullopt;
  return exkursion->get<double>();
}

}  // namespace

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The clock and the time limit keep their member defaults; the address and the folder are looked
// up anew at each call.
BerichtSettings BerichtSettings::of_process() {
  BerichtSettings settings;
  settings.scan_basis = scan_dienst::scan_basis();
  settings.resource_folder = propfirm::resource_dir();
  return settings;
}

std::string erstellt_am(std::int64_t now_ms) { return utc_day(std::max<std::int64_t>(now_ms, 0)); }

std::expected<Json, std::string> build_report(const BerichtSettings& settings, const std::string& symbol,
                                              const std::string& timeframe, std::optional<std::int64_t> von_ms,
                                              std::optional<std::int64_t> bis_ms, std::optional<double> /*puffer*/,
                                              std::optional<double> startkapital,
                                              const std::optional<std::string>& /*kerzen_datei*/,
                                              const std::optional<NumberMap>& parameter) {
  // Checked before the blocking request, so a call without scan values fails at once.
  if (!parameter) return std::unexpected(std::string(kOhneParameter));
  auto reply = scan_trades_holen(settings.scan_basis, von_ms, bis_ms, symbol, timeframe, *parameter, settings.limit);
  if (!reply) return std::unexpected(std::move(reply.error()));
  const auto offen = offene_exkursion(*reply);

  // The reply's "waehrung" and "quelle" become "currency" and "source" in the list passed to
  // read_trades_antwort.
  nlohmann::json liste = nlohmann::json::object();
  liste["ok"] = true;
  liste["trades"] = member_or_null(*reply, "trades");
  liste["currency"] = member_or_null(*reply, "waehrung");
  liste["source"] = member_or_null(*reply, "quelle");
  auto antwort = read_trades_antwort(liste);
  if (!antwort) return std::unexpected("Trades der Rechen-Engine unlesbar: " + antwort.error());

  // The window goes by entry time, so a trade entered inside it counts even when it was closed
  // later. The emptiness check must come before the key figures, which would answer with an error
  // text of their own.
  const auto trades = trades_in_window(antwort->trades, von_ms, bis_ms);
  if (trades.empty()) return std::unexpected(std::string(kKeineTradesImZeitraum));

  // A given capital below 1 is raised to 1, so 0 cannot become the divisor in simulate_leverage.
  const double kapital = startkapital ? std::max(*startkapital, 1.0) : 1000.0;
  auto kennzahlen = report_key_figures(trades);
  if (!kennzahlen) return std::unexpected(std::move(kennzahlen.error()));
  // Changes kennzahlen in place and may lower max_hebel, so it has to run before the next two
  // lines: an open excursion of 0.10 after a worst closed one of 0.08 takes max_hebel from 12.5 to
  // 10 and the recommendation from 6 to 5.
  const auto laufend = open_trade_adjustment(*kennzahlen, offen);
  const double hebel = recommended_leverage(kennzahlen->max_hebel);
  const auto stufen = leverage_levels(trades, kennzahlen->max_hebel, kapital);
  // Filled by position: worst day first, then drawdown. Both are doubles, so a swap would still
  // compile.
  auto prop = prop_firm_verdicts(
      {kennzahlen->schlechtester_tag, kennzahlen->equity_drawdown, kennzahlen->handelstage}, settings.resource_folder);
  if (!prop) return std::unexpected(std::move(prop.error()));

  Json bericht = Json::object();
  bericht["laufender_trade_exkursion"] = laufend ? Json(*laufend) : Json(nullptr);
  bericht["symbol"] = symbol;
  bericht["timeframe"] = timeframe;
  bericht["waehrung"] = antwort->currency.value_or("USDT");
  bericht["quelle"] = antwort->source.value_or("unbekannt");
  bericht["vergleich"] = nullptr;
  bericht["indikator"] = "Korvex·Signal Auto";
  bericht["strategie"] = "Korvex·Scan Auto";
  bericht["erstellt"] = erstellt_am(settings.now_ms());
  bericht["kennzahlen"] = *kennzahlen;
  bericht["verteilung"] = return_distribution(trades);
  // A buffer of 0.0 lets the full leveraged return of each trade count, here and in the losing
  // streak.
  bericht["monate"] = monthly_results(trades, hebel, 0.0, kapital);
  bericht["hebelstufen"] = stufen;
  bericht["empfohlener_hebel"] = hebel;
  bericht["startkapital"] = kapital;
  bericht["ohne_hebel"] = simulate_leverage(trades, kapital, 1.0);
  bericht["mit_hebel"] = simulate_leverage(trades, kapital, hebel);
  const auto serie = losing_streak(trades, hebel, 0.0);
  bericht["verlustserie"] = serie ? Json(*serie) : Json(nullptr);
  bericht["rueckgang"] = drawdown_figures(trades, hebel);
  bericht["prop_firmen"] = prop->first;
  bericht["prop_stand"] = prop->second;
  return bericht;
}

}  // namespace korvex::report
