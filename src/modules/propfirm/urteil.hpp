#pragma once
// Judging measured key figures against every plan of the prop-firm rules:
// worst day, total loss, drawdown, trading days and weekend holding.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/propfirm/regelwerk.hpp"

namespace korvex::propfirm {

// The figures judged, both percentages as positive magnitudes.
struct PropKennzahlen {
  double schlechtester_tag = 0.0;
  double equity_drawdown = 0.0;
  std::uint32_t handelstage = 0;
};

struct RegelUrteil {
  std::string regel;    // the rule's key in FirmRules
  std::string einheit;  // "pct", "tage" or "ja_nein"
  double grenze = 0.0;
  double gemessen = 0.0;
  bool bestanden = false;
};

struct TarifUrteil {
  std::string name;
  std::string schluessel;  // firm id, ".", plan id
  std::string note;
  std::vector<RegelUrteil> regeln;  // five, in a fixed order
  bool bestanden = false;
};

struct FirmUrteil {
  std::string name;
  std::vector<TarifUrteil> tarife;
  bool irgendein_tarif = false;
};

void to_json(nlohmann::ordered_json& out, const RegelUrteil& urteil);
void to_json(nlohmann::ordered_json& out, const TarifUrteil& urteil);
void to_json(nlohmann::ordered_json& out, const FirmUrteil& urteil);

// One plan by its own rules alone.
TarifUrteil judge_plan_rules(std::string_view firm_id, const Plan& plan, const PropKennzahlen& figures);
// Every plan of the firm, or the firm's own rules as plan "standard" when it has none.
FirmUrteil judge_firm(const Firm& firm, const PropKennzahlen& figures);
// Every firm, in the rule set's order.
std::vector<FirmUrteil> judge_firms(const std::vector<Firm>& firms, const PropKennzahlen& figures);

}  // namespace korvex::propfirm
