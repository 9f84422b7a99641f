/*
 * Reads the prop-firm rule set from JSON into nested records and writes such records back as JSON.
 * The readers nest like the data, from rule set to firm to plan to rules, and each hands its error
 * up to its caller. The text comes from a file below the executable's folder or, when that cannot
 * be read as UTF-8, from the built-in set. A readable file with faulty content is an error and
 * does not lead to the built-in set.
 */
#include "modules/propfirm/regelwerk.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::propfirm {
namespace {

using nlohmann::json;
using strict_json::Forms;
using strict_json::RecordReader;
namespace arg = argument_detail;

// Serves a firm's own rules and those of each plan alike, so a field made required here is
// required in both places.
std::expected<FirmRules, std::string> read_rules(const json& value) {
  auto fields = RecordReader::open(value, "struct FirmRules", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  FirmRules rules;
  // The order of this chain is also the order of the values when the record comes as an array, so
  // swapping two calls changes what such an array means.
  fields->required("max_daily_loss_pct", rules.max_daily_loss_pct, arg::read_f64)
      .required("max_total_loss_pct", rules.max_total_loss_pct, arg::read_f64)
      .required("min_trading_days", rules.min_trading_days, arg::read_i64)
      .required("max_position_size_lots", rules.max_position_size_lots, arg::read_f64)
      .required("weekend_holding_allowed", rules.weekend_holding_allowed, arg::read_bool)
      .required("news_trading_allowed", rules.news_trading_allowed, arg::read_bool)
      .required("ea_allowed", rules.ea_allowed, arg::read_bool)
      .required("max_drawdown_pct", rules.max_drawdown_pct, arg::read_f64);
  // The chained reads are not checked one by one; `finish()` is where their failure shows, so
  // `rules` must not be handed out before it.
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return rules;
}

std::expected<Plan, std::string> read_plan(const json& value) {
  auto fields = RecordReader::open(value, "struct Plan", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  Plan plan;
  // `note` may be left out of an object; in an array `rules` follows it, so
  // an array still needs all four values.
  fields->required("id", plan.id, arg::read_text)
      .required("name", plan.name, arg::read_text)
      .defaulted("note", plan.note, arg::read_text)
      .required("rules", plan.rules, read_rules);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return plan;
}

std::expected<Firm, std::string> read_firm(const json& value) {
  auto fields = RecordReader::open(value, "struct Firm", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  Firm firm;
  // `plans` may be left out, and the firm's own `rules` may not, even when each plan brings its
  // own.
  fields->required("id", firm.id, arg::read_text)
      .required("name", firm.name, arg::read_text)
      .required("rules", firm.rules, read_rules)
      .defaulted("plans", firm.plans, [](const json& v) { return strict_json::read_list(v, read_plan); });
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return firm;
}

std::expected<RuleSet, std::string> read_rule_set(const json& value) {
  auto fields = RecordReader::open(value, "struct RuleSet", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  RuleSet rule_set;
  // Both `version` and `updated` are taken as plain text; no date or number format is checked
  // here.
  fields->required("version", rule_set.version, arg::read_text)
      .required("updated", rule_set.updated, arg::read_text)
      .required("firms", rule_set.firms, [](const json& v) { return strict_json::read_list(v, read_firm); });
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return rule_set;
}

// The file's whole content when it exists, can be read and is UTF-8.
std::optional<std::string> readable_text(const std::filesystem::path& file) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal and does not set `bad()`; a real read error does, and
  // then the partial text is dropped.
  if (in.bad() || !platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

// Uses the same member names as `read_rules`, so what is written can be read back; a rename has to
// be made in both.
void to_json(nlohmann::ordered_json& out, const FirmRules& rules) {
  out = nlohmann::ordered_json::object();
  out["max_daily_loss_pct"] = rules.max_daily_loss_pct;
  out["max_total_loss_pct"] = rules.max_total_loss_pct;
  out["min_trading_days"] = rules.min_trading_days;
  out["max_position_size_lots"] = rules.max_position_size_lots;
  out["weekend_holding_allowed"] = rules.weekend_holding_allowed;
  out["news_trading_allowed"] = rules.news_trading_allowed;
  out["ea_allowed"] = rules.ea_allowed;
  out["max_drawdown_pct"] = rules.max_drawdown_pct;
}

// `note` is written even when the source left it out, so a plan can come out with one member more
// than it was read with.
void to_json(nlohmann::ordered_json& out, const Plan& plan) {
  out = nlohmann::ordered_json::object();
  out["id"] = plan.id;
  out["name"] = plan.name;
  out["note"] = plan.note;
  out["rules"] = plan.rules;
}

void to_json(nlohmann::ordered_json& out, const Firm& firm) {
  out = nlohmann::ordered_json::object();
  out["id"] = firm.id;
  out["name"] = firm.name;
  // The nested records are converted by the overloads above, which the library finds through the
  // records' own namespace.
  out["rules"] = firm.rules;
  out["plans"] = firm.plans;
}

void to_json(nlohmann::ordered_json& out, const RuleSet& rule_set) {
  out = nlohmann::ordered_json::object();
  out["version"] = rule_set.version;
  out["updated"] = rule_set.updated;
  out["firms"] = rule_set.firms;
}

// The prefix is added for the file and the built-in text alike, so the message does not tell which
// of the two was refused.
std::expected<RuleSet, std::string> parse_prop_firm_rules(std::string_view text) {
  auto rule_set = strict_json::read_document(text, read_rule_set);
  if (!rule_set) return std::unexpected("Regelwerk unlesbar: " + rule_set.error());
  return rule_set;
}

std::optional<std::filesystem::path> resource_dir() {
  std::error_code ec;
  // The link names the running program, so the folder does not depend on the working directory:
  // /opt/app/prog gives /opt/app.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

std::expected<RuleSet, std::string> read_prop_firm_rules(const std::optional<std::filesystem::path>& resource_folder) {
  if (resource_folder) {
    // Once the text is readable, its parse result is final, good or bad; only a missing or
    // unreadable file goes on to the built-in set.
    if (auto text = readable_text(*resource_folder / "resources" / "prop_firm_rules.json"))
      return parse_prop_firm_rules(*text);
  }
  return parse_prop_firm_rules(kEingebautesRegelwerk);
}

std::expected<RuleSet, std::string> read_prop_firm_rules() { return read_prop_firm_rules(resource_dir()); }

}  // namespace korvex::propfirm
