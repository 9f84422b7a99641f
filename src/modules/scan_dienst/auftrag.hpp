#pragma once
// The page's order for an optimisation run (`OptunaConfig`), its checks, and
// the order (`auftrag`) sent to the scan service's /start.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::scan_dienst {

struct OptunaConfig {
  static constexpr std::string_view kRecordName = "OptunaConfig";

  std::string symbol;
  std::vector<std::string> timeframes;
  double train_pct = 0.65;
  std::uint32_t trials = 500;
  std::uint32_t min_trades = 60;
  std::uint64_t seed = 42;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<nlohmann::json> search_space;
  bool use_mtf = false;
  double min_win_rate = 50;
  std::uint32_t seed_count = 20;
  std::uint32_t candidates = 5;

  // The object form (keys in any order, others skipped) or the thirteen
  // values in declared order, trailing ones defaulted; texts name
  // "struct OptunaConfig".
  static std::expected<OptunaConfig, std::string> read(const nlohmann::json& value);
};

// The checked timeframe list (both of the service's timeframes for an empty
// one), or the text of the first rule that fails.
std::expected<std::vector<std::string>, std::string> optuna_config_pruefen(const OptunaConfig& config);

// Days back from `now_s` (UTC seconds) that a period starting on `date_from`
// ("%Y-%m-%d") covers: 30 to 2400; 365 without a readable date before now.
std::uint32_t tage_zurueck(const std::optional<std::string>& date_from, std::int64_t now_s);

// Trials planned: seed_count (0 counting as 1) × trials × timeframes, kept in
// 32 bits as the service counts them.
std::uint32_t erwartete_gesamtzahl(const OptunaConfig& config, std::size_t timeframe_count);

// {"auftrag": {symbol, timeframes, days, train_pct, trials, min_trades,
// min_win_rate, seed, date_from, date_to}}; the symbol trimmed, nothing else.
nlohmann::ordered_json start_body(const OptunaConfig& config, const std::vector<std::string>& timeframes,
                                  std::uint32_t days);

}  // namespace korvex::scan_dienst
