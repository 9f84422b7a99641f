#pragma once
// Every figure of the closing report, from the engine's trades: pure
// arithmetic over lists in memory, except the prop-firm verdicts, which read
// the rule set.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/propfirm/urteil.hpp"
#include "modules/report/trade_liste.hpp"

namespace korvex::report {

struct Kennzahlen {
  std::uint32_t trades = 0;
  std::uint32_t gewinner = 0;
  std::uint32_t verlierer = 0;
  double trefferquote = 0.0;
  double profit_factor = 0.0;
  double mittel_je_trade = 0.0;
  double avg_gewinn = 0.0;
  double avg_verlust = 0.0;
  double bester = 0.0;
  double schlechtester = 0.0;
  double schlechteste_exkursion = 0.0;
  double zweitschlechteste_exkursion = 0.0;
  double median_exkursion = 0.0;
  double max_hebel = 0.0;  // infinite without any excursion
  double equity_drawdown = 0.0;
  double schlechtester_tag = 0.0;
  std::uint32_t handelstage = 0;
  std::uint32_t long_ = 0;
  std::uint32_t short_ = 0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
  double rendite_gesamt = 0.0;
};

struct VerteilungEintrag {
  double von = 0.0;  // lower bound in percent
  double bis = 0.0;
  std::uint32_t anzahl = 0;
};

struct MonatEintrag {
  std::string monat;  // 2025-03
  double start = 0.0;
  double ende = 0.0;
  double rendite = 0.0;
  std::uint32_t trades = 0;
};

struct Hebelstufe {
  double hebel = 1.0;
  double endkapital = 0.0;
  double rendite = 0.0;
  double faktor = 0.0;
  bool liquidiert = false;
  std::optional<std::int64_t> liquidiert_am;
};

struct Verlustserie {
  std::uint32_t trades = 0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
  double ohne_hebel = 0.0;
  double mit_hebel = 0.0;
};

struct Rueckgang {
  double ohne_hebel = 0.0;
  double mit_hebel = 0.0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
};

// Members in their documented order; a number that is not finite is null.
void to_json(nlohmann::ordered_json& out, const Kennzahlen& k);
void to_json(nlohmann::ordered_json& out, const VerteilungEintrag& e);
void to_json(nlohmann::ordered_json& out, const MonatEintrag& e);
void to_json(nlohmann::ordered_json& out, const Hebelstufe& h);
void to_json(nlohmann::ordered_json& out, const Verlustserie& v);
void to_json(nlohmann::ordered_json& out, const Rueckgang& r);

// The trades entered within [von, bis] (a missing bound is open), order kept.
std::vector<Trade> trades_in_window(const std::vector<Trade>& trades, std::optional<std::int64_t> von,
                                    std::optional<std::int64_t> bis);

// "Keine Trades im gewählten Zeitraum." for an empty list.
std::expected<Kennzahlen, std::string> report_key_figures(const std::vector<Trade>& trades);

// With the open trade's excursion `w` worse than every closed one, it takes
// the worst place and sets the maximum leverage; answers it in percent then.
std::optional<double> open_trade_adjustment(Kennzahlen& k, std::optional<double> w);

// A whole number ≥ 1: half the maximum leverage, rounded down.
double recommended_leverage(double max_hebel);

// Levels 1..N: 6 without a finite maximum, else ⌈max⌉ + 1 within 2..12.
std::vector<Hebelstufe> leverage_levels(const std::vector<Trade>& trades, double max_hebel, double startkapital);

Hebelstufe simulate_leverage(const std::vector<Trade>& trades, double startkapital, double hebel);
std::vector<VerteilungEintrag> return_distribution(const std::vector<Trade>& trades);
std::vector<MonatEintrag> monthly_results(const std::vector<Trade>& trades, double hebel, double puffer,
                                          double startkapital);
std::optional<Verlustserie> losing_streak(const std::vector<Trade>& trades, double hebel, double puffer);
Rueckgang drawdown_figures(const std::vector<Trade>& trades, double hebel);

// The verdicts of every firm of the rule set under `resource_folder` (see
// read_prop_firm_rules) and the rule set's `updated` text, or its error.
std::expected<std::pair<std::vector<propfirm::FirmUrteil>, std::string>, std::string> prop_firm_verdicts(
    const propfirm::PropKennzahlen& figures, const std::optional<std::filesystem::path>& resource_folder);

// "2025-03-07" and "2025-03" of a time in UTC.
std::string utc_day(std::int64_t ms);
std::string utc_month(std::int64_t ms);

}  // namespace korvex::report
