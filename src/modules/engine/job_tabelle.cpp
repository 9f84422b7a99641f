/*
 * Keeps the job records behind one lock that each operation takes through sperre and releases on
 * return; callers get copies, never references into the map. A job starts as running and
 * job_fertig or job_gescheitert closes it only from that state, so a stop that came first wins.
 * The status is held twice, in the job and in its progress record, and the two must change
 * together.
 */
#include "modules/engine/job_tabelle.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace korvex::engine {

std::string unbekannter_lauf(std::string_view job_id) { return fmt::format("Unbekannter Lauf {}.", job_id); }

// Place 3 gives "wartet:2". The first check also keeps place 0 from wrapping round in the
// subtraction.
std::string stage_fuer_platz(std::uint32_t platz) {
  if (platz <= 1) return "start";
  return fmt::format("wartet:{}", platz - 1);
}

// Turns a broken lock into the exception. The returned guard holds the lock until the caller's
// scope ends.
PoisonMutex<JobTabelle::Map>::Guard JobTabelle::sperre() {
  auto guard = jobs_.lock();
  if (!guard) throw std::runtime_error(std::string(kJobTabelleDefekt));
  return std::move(*guard);
}

JobTabelle::Job JobTabelle::frisch(std::string_view stage, const std::string& job_id, std::uint32_t total) {
  Job job;
  job.status = kRunning;
  job.progress.job_id = job_id;
  job.progress.stage = std::string(stage);
  job.progress.total = total;
  job.progress.status = kRunning;
  return job;
}

void JobTabelle::job_eintragen(std::string_view stage, const std::string& job_id, std::uint32_t total) {
  // Built before the lock is taken, which keeps the locked part short.
  auto job = frisch(stage, job_id, total);
  auto jobs = sperre();
  jobs->insert_or_assign(job_id, std::move(job));
}

void JobTabelle::job_anmelden(const std::string& job_id, std::uint32_t total, std::uint32_t platz) {
  job_eintragen(stage_fuer_platz(platz), job_id, total);
}

std::pair<OptimizationProgress, bool> JobTabelle::job_eintragen_falls_neu(std::string_view stage,
                                                                          const std::string& job_id,
                                                                          std::uint32_t total) {
  auto job = frisch(stage, job_id, total);
  auto jobs = sperre();
  // try_emplace leaves an existing record as it is; the progress returned is then the old one,
  // with false beside it.
  auto [at, inserted] = jobs->try_emplace(job_id, std::move(job));
  return {at->second.progress, inserted};
}

std::optional<OptimizationProgress> JobTabelle::job_fortschritt(const std::string& job_id) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  if (at == jobs->end()) return std::nullopt;
  return at->second.progress;
}

std::expected<OptimizationProgress, std::string> JobTabelle::job_status(const std::string& job_id) {
  // Takes no lock of its own: job_fortschritt has released it again by the time it returns.
  if (auto progress = job_fortschritt(job_id)) return *progress;
  return std::unexpected(unbekannter_lauf(job_id));
}

std::optional<OptimizationProgress> JobTabelle::job_fortschritt_setzen(const std::string& job_id,
                                                                       const OptimizationProgress& progress) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  if (at == jobs->end()) return std::nullopt;
  auto& stored = at->second.progress;
  stored.stage = progress.stage;
  stored.current = progress.current;
  stored.total = progress.total;
  stored.percent = progress.percent;
  stored.best_holdout_pf = progress.best_holdout_pf;
  // Status and error come from the job, not from the caller: if a job was stopped and a late poll
  // brings "running" with current 41, the record shows 41 and "stopped".
  stored.status = at->second.status;
  stored.error = at->second.error;
  return stored;
}

bool JobTabelle::job_gestoppt(const std::string& job_id) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  // The end check must come first, as `at` may not be dereferenced there. Done and failed jobs
  // answer false.
  return at == jobs->end() || at->second.status == kStopped;
}

std::expected<void, std::string> JobTabelle::job_stoppen(const std::string& job_id) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  if (at == jobs->end()) return std::unexpected(unbekannter_lauf(job_id));
  // Set whatever the status was; result and error are left untouched.
  at->second.status = kStopped;
  at->second.progress.status = kStopped;
  return {};
}

void JobTabelle::job_fertig(const std::string& job_id, std::optional<double> best_holdout_pf,
                            nlohmann::ordered_json result) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  // A result that arrives after a stop is dropped here, so job_ergebnis goes on answering
  // kNochNichtFertig for that job.
  if (at == jobs->end() || at->second.status != kRunning) return;
  auto& job = at->second;
  job.status = kDone;
  job.progress.status = kDone;
  job.progress.percent = 100;
  job.progress.best_holdout_pf = best_holdout_pf;
  job.result = std::move(result);
}

void JobTabelle::job_gescheitert(const std::string& job_id, const std::string& error) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  if (at == jobs->end() || at->second.status != kRunning) return;
  auto& job = at->second;
  job.status = kFailed;
  job.progress.status = kFailed;
  job.error = error;
  job.progress.error = error;
}

std::expected<nlohmann::ordered_json, std::string> JobTabelle::job_ergebnis(const std::string& job_id) {
  auto jobs = sperre();
  auto at = jobs->find(job_id);
  if (at == jobs->end()) return std::unexpected(unbekannter_lauf(job_id));
  // Decided by what is stored, not by the status: a job stopped after it was done still hands out
  // its result.
  if (at->second.result) return *at->second.result;
  if (at->second.error) return std::unexpected(*at->second.error);
  return std::unexpected(std::string(kNochNichtFertig));
}

// The exception leaves the scope while the guard is alive, which is what breaks the lock. On an
// already broken lock sperre itself throws, and the same catch takes that too.
void JobTabelle::sperre_brechen() {
  try {
    auto jobs = sperre();
    throw std::runtime_error("gebrochen");
  } catch (const std::runtime_error&) {
  }
}

JobTabelle& job_tabelle() {
  static JobTabelle tabelle;
  return tabelle;
}

}  // namespace korvex::engine
