#pragma once
// The prop firms' trading rules: a file `resources/prop_firm_rules.json`
// beside the program when one is installed and readable as UTF-8, else the
// built-in set. Read afresh at every use; never written.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::propfirm {

struct FirmRules {
  double max_daily_loss_pct = 0.0;
  double max_total_loss_pct = 0.0;
  std::int64_t min_trading_days = 0;
  double max_position_size_lots = 0.0;
  bool weekend_holding_allowed = false;
  bool news_trading_allowed = false;
  bool ea_allowed = false;
  double max_drawdown_pct = 0.0;
};

struct Plan {
  std::string id;
  std::string name;
  std::string note;  // "" when absent
  FirmRules rules;
};

struct Firm {
  std::string id;
  std::string name;
  FirmRules rules;  // judged only for a firm without plans
  std::vector<Plan> plans;
};

struct RuleSet {
  std::string version;
  std::string updated;  // the date the rules are as of
  std::vector<Firm> firms;
};

// Written with the keys in their declared order; limits as floats (5 → 5.0).
void to_json(nlohmann::ordered_json& out, const FirmRules& rules);
void to_json(nlohmann::ordered_json& out, const Plan& plan);
void to_json(nlohmann::ordered_json& out, const Firm& firm);
void to_json(nlohmann::ordered_json& out, const RuleSet& rule_set);

// The built-in rule set as text (version "2.0.0", as of "2026-09-30").
extern const std::string_view kEingebautesRegelwerk;

// `text` as one rule set, or "Regelwerk unlesbar: {reader's message} at line
// {l} column {c}".
std::expected<RuleSet, std::string> parse_prop_firm_rules(std::string_view text);

// The folder that holds the program's `resources`: the running executable's
// folder; nothing when it cannot be told.
std::optional<std::filesystem::path> resource_dir();

// The rules from `resources/prop_firm_rules.json` under `resource_folder`, or
// the built-in text when there is no folder, no file, or a file that cannot
// be read or is not UTF-8. A readable file that is no rule set is an error;
// the built-in set never stands in for it.
std::expected<RuleSet, std::string> read_prop_firm_rules(const std::optional<std::filesystem::path>& resource_folder);

// `read_prop_firm_rules` of this program's resource folder.
std::expected<RuleSet, std::string> read_prop_firm_rules();

}  // namespace korvex::propfirm
