/*
 * Turns a configuration into a running, tracked job: check it, send the order, take the id from
 * the reply, register it, then follow it. Each refusal returns before the job table is touched, so
 * a failed order leaves no record behind.
 */
#include "modules/optuna_optimizer/optuna_optimizer.hpp"

#include "modules/engine/job_tabelle.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::optuna_optimizer {

// Only the address is filled in; the other members keep their defaults, the system clock among
// them.
OptunaSettings OptunaSettings::of_process() {
  OptunaSettings settings;
  settings.verfolgung.scan_basis = scan_dienst::scan_basis();
  return settings;
}

std::expected<std::string, std::string> optuna_start_optimization(App& app, const OptunaSettings& settings,
                                                                   const scan_dienst::OptunaConfig& config) {
  auto timeframes = scan_dienst::optuna_config_pruefen(config);
  if (!timeframes) return std::unexpected(std::move(timeframes.error()));
  const auto days = scan_dienst::tage_zurueck(config.date_from, settings.now_s());
  auto reply = scan_dienst::scan_dienst_anfrage(settings.verfolgung.scan_basis, "/start",
                                                scan_dienst::start_body(config, *timeframes, days), kStartLimit);
  if (!reply) return std::unexpected(std::move(reply.error()));

  // `find` also gives `end()` when the reply is no object, so an array or a number takes the same
  // path as a missing member.
  const auto lauf = reply->find("lauf");
  std::string job_id = lauf != reply->end() && lauf->is_string() ? lauf->get<std::string>() : std::string();
  if (!scan_dienst::lauf_id_pruefen(job_id)) return std::unexpected(std::string(kKeinLauf));
  const auto platz_at = reply->find("platz");
  // The parser stores non-negative integers as unsigned, so a negative, fractional or text value
  // counts as 0.
  const std::uint32_t platz = platz_at != reply->end() && platz_at->is_number_unsigned()
                                  ? static_cast<std::uint32_t>(platz_at->get<std::uint64_t>())
                                  : 0;

  const auto total = scan_dienst::erwartete_gesamtzahl(config, timeframes->size());
  // Registered before the task starts: the task takes a job it cannot find for a stopped one.
  settings.verfolgung.tabelle->job_anmelden(job_id, total, platz);
  // The symbol is set even when trimming leaves nothing, so `lauf_abschliessen` does not fall back
  // to the result's asset for a job started here.
  lauf_begleiten(app, settings,
                 Begleitung{.job_id = job_id,
                            .default_total = total,
                            .symbol = std::string(platform::trim_white_space(config.symbol)),
                            .count = config.trials,
                            .use_mtf = config.use_mtf});
  return job_id;
}

}  // namespace korvex::optuna_optimizer
