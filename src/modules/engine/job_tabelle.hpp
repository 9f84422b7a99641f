#pragma once
// The process's own view of every optimisation job it started or resumed:
// one blocking lock around one map from job id to job record, taken for one
// map operation at a time and never across a wait. Entries live until the
// process ends. A lock left broken by a failed holder is an internal fault:
// every later operation throws std::runtime_error("Job-Tabelle").
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/poison_mutex.hpp"
#include "modules/engine/optimization_progress.hpp"

namespace korvex::engine {

inline constexpr std::string_view kJobTabelleDefekt = "Job-Tabelle";
inline constexpr std::string_view kNochNichtFertig = "Der Lauf ist noch nicht fertig.";

// "Unbekannter Lauf {id}."
std::string unbekannter_lauf(std::string_view job_id);

// "start" for queue place 0 or 1, else "wartet:" and the place minus 1.
std::string stage_fuer_platz(std::uint32_t platz);

class JobTabelle {
 public:
  JobTabelle() : jobs_({}) {}

  // A fresh running record under `job_id`, replacing any record of that id.
  void job_eintragen(std::string_view stage, const std::string& job_id, std::uint32_t total);
  // The same for a job the service has just accepted at queue place `platz`.
  void job_anmelden(const std::string& job_id, std::uint32_t total, std::uint32_t platz);
  // A fresh running record only when the id is not there yet, in one locked
  // step: the record as the table then holds it, and whether this call made it.
  std::pair<OptimizationProgress, bool> job_eintragen_falls_neu(std::string_view stage, const std::string& job_id,
                                                                std::uint32_t total);

  std::optional<OptimizationProgress> job_fortschritt(const std::string& job_id);
  std::expected<OptimizationProgress, std::string> job_status(const std::string& job_id);

  // Takes stage, counts, percent and best value from `progress`; the job id,
  // status and error stay those of the job, so a poll that ends after a stop
  // cannot make the job look running again. The record as stored, or nothing
  // for an unknown id.
  std::optional<OptimizationProgress> job_fortschritt_setzen(const std::string& job_id,
                                                             const OptimizationProgress& progress);

  // True for an unknown id or a stopped job.
  bool job_gestoppt(const std::string& job_id);
  std::expected<void, std::string> job_stoppen(const std::string& job_id);
  // Only a running job becomes done (percent 100, best value, result kept).
  void job_fertig(const std::string& job_id, std::optional<double> best_holdout_pf, nlohmann::ordered_json result);
  // Only a running job becomes failed with `error`.
  void job_gescheitert(const std::string& job_id, const std::string& error);
  std::expected<nlohmann::ordered_json, std::string> job_ergebnis(const std::string& job_id);

  // Breaks the lock the way a holder failing inside would.
  void sperre_brechen();

 private:
  struct Job {
    OptimizationProgress progress;
    std::string status;
    std::optional<std::string> error;
    std::optional<nlohmann::ordered_json> result;
  };
  using Map = std::unordered_map<std::string, Job>;

  PoisonMutex<Map>::Guard sperre();
  static Job frisch(std::string_view stage, const std::string& job_id, std::uint32_t total);

  PoisonMutex<Map> jobs_;
};

// The one table of this process, made on first use.
JobTabelle& job_tabelle();

}  // namespace korvex::engine
