#pragma once
// Following one optimisation job on the scan service: a poll of /stand, then
// a pause on a timer (no worker sleeps), until the job ends, fails 60 polls in
// a row or is stopped in the job table.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "modules/engine/job_tabelle.hpp"

namespace korvex {
class App;
}

namespace korvex::scan_dienst {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::scan_dienst";
inline constexpr std::chrono::seconds kStandLimit{20};
inline constexpr std::chrono::seconds kAbbrechenLimit{20};
inline constexpr std::chrono::seconds kErgebnisLimit{60};
inline constexpr int kFehlversucheBisAbbruch = 60;
inline constexpr std::string_view kAbgebrochen = "Abgebrochen.";
inline constexpr std::string_view kGescheitert = "Der Scan ist gescheitert.";

// How a job is followed: where the service is, the pause after each handled
// poll, and the table that knows the job.
struct Verfolgung {
  std::string scan_basis;
  std::chrono::milliseconds pause{std::chrono::seconds(3)};
  engine::JobTabelle* tabelle = &engine::job_tabelle();
};

// The result document, or the failure text the job ends with.
using LaufEnde = std::expected<nlohmann::ordered_json, std::string>;

// The running progress record of one /stand reply, with every fallback.
engine::OptimizationProgress fortschritt_lesen(const std::string& job_id, const nlohmann::ordered_json& reply,
                                               std::uint32_t default_total);

// Starts following `job_id` on the app's worker pool and returns at once; the
// first poll follows immediately. Each handled poll stores its progress in
// the table and, while the job is still running there, emits it as
// `event_name`. `am_ende` receives the outcome once, on a worker.
void scan_lauf_verfolgen(App& app, const Verfolgung& verfolgung, std::string job_id, std::string event_name,
                         std::uint32_t default_total, std::function<void(LaufEnde)> am_ende);

}  // namespace korvex::scan_dienst
