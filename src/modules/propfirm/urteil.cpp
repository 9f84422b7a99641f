/*
 * Measures a strategy's key figures against prop-firm limits and says what passes. judge_firms
 * hands each firm to judge_firm, which hands each plan to judge_plan_rules. A plan passes when all
 * of its five rules hold, a firm as soon as one of its plans does. Position size, news trading and
 * EA use are in FirmRules but take no part in the verdict. The to_json overloads nest the same
 * way, firm to plan to rule, and nothing is kept between calls.
 */
#include "modules/propfirm/urteil.hpp"

#include <algorithm>

namespace korvex::propfirm {
namespace {

// A limit met when equal; a comparison with not-a-number fails.
RegelUrteil prozent(std::string_view regel, double grenze, double gemessen) {
  return {std::string(regel), "pct", grenze, gemessen, grenze >= gemessen};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const RegelUrteil& urteil) {
  out = nlohmann::ordered_json::object();
  out["regel"] = urteil.regel;
  out["einheit"] = urteil.einheit;
  out["grenze"] = urteil.grenze;
  out["gemessen"] = urteil.gemessen;
  out["bestanden"] = urteil.bestanden;
}

void to_json(nlohmann::ordered_json& out, const TarifUrteil& urteil) {
  out = nlohmann::ordered_json::object();
  out["name"] = urteil.name;
  out["schluessel"] = urteil.schluessel;
  out["note"] = urteil.note;
  out["regeln"] = urteil.regeln;
  out["bestanden"] = urteil.bestanden;
}

void to_json(nlohmann::ordered_json& out, const FirmUrteil& urteil) {
  out = nlohmann::ordered_json::object();
  out["name"] = urteil.name;
  out["tarife"] = urteil.tarife;
  out["irgendein_tarif"] = urteil.irgendein_tarif;
}

TarifUrteil judge_plan_rules(std::string_view firm_id, const Plan& plan, const PropKennzahlen& figures) {
  const FirmRules& rules = plan.rules;
  TarifUrteil urteil;
  urteil.name = plan.name;
  urteil.schluessel = std::string(firm_id) + "." + plan.id;
  urteil.note = plan.note;
  // Total loss and drawdown are both held against equity_drawdown, so the tighter limit decides:
  // with limits 10 and 8 and a measured 9, the first passes, the second fails, and so does the
  // plan. The day count is widened to signed 64 bits before comparing, because the limit is
  // signed.
  urteil.regeln = {
      prozent("max_daily_loss_pct", rules.max_daily_loss_pct, figures.schlechtester_tag),
      prozent("max_total_loss_pct", rules.max_total_loss_pct, figures.equity_drawdown),
      prozent("max_drawdown_pct", rules.max_drawdown_pct, figures.equity_drawdown),
      {"min_trading_days", "tage", static_cast<double>(rules.min_trading_days),
       static_cast<double>(figures.handelstage),
       static_cast<std::int64_t>(figures.handelstage) >= rules.min_trading_days},
      // Measured is always "yes": a plan that forbids holding over the weekend never passes.
      {"weekend_holding_allowed", "ja_nein", rules.weekend_holding_allowed ? 1.0 : 0.0, 1.0,
       rules.weekend_holding_allowed},
  };
  urteil.bestanden = std::ranges::all_of(urteil.regeln, &RegelUrteil::bestanden);
  return urteil;
}

FirmUrteil judge_firm(const Firm& firm, const PropKennzahlen& figures) {
  FirmUrteil urteil;
  urteil.name = firm.name;
  if (firm.plans.empty()) {
    // A firm without plans still yields one row, keyed for example "abc.standard", so the any_of
    // below has a verdict to look at.
    urteil.tarife.push_back(judge_plan_rules(firm.id, Plan{"standard", firm.name, "", firm.rules}, figures));
  } else {
    for (const auto& plan : firm.plans) urteil.tarife.push_back(judge_plan_rules(firm.id, plan, figures));
  }
  urteil.irgendein_tarif = std::ranges::any_of(urteil.tarife, &TarifUrteil::bestanden);
  return urteil;
}

std::vector<FirmUrteil> judge_firms(const std::vector<Firm>& firms, const PropKennzahlen& figures) {
  std::vector<FirmUrteil> urteile;
  urteile.reserve(firms.size());
  for (const auto& firm : firms) urteile.push_back(judge_firm(firm, figures));
  return urteile;
}

}  // namespace korvex::propfirm
