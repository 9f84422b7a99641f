// The job table's page commands, bound to their rows.
#include "modules/engine/engine_commands.hpp"

#include "app/command_registrations.hpp"

namespace korvex {

// The handlers hold `tabelle` by reference, so the table must outlive the registry's use of them.
void engine::register_job_commands(CommandRegistry& registry, JobTabelle& tabelle) {
  registry.add<"optuna_stop_optimization">(
      [&tabelle](const std::string& job_id) -> std::expected<std::string, std::string> {
        // job_stoppen yields no value, so success is answered with the text "stopped"; an unknown
        // id gives its error text.
        if (auto stopped = tabelle.job_stoppen(job_id); !stopped) return std::unexpected(stopped.error());
        return std::string(kStopped);
      });
  registry.add<"optuna_optimization_status">([&tabelle](const std::string& job_id) { return tabelle.job_status(job_id); });
  registry.add<"optuna_optimization_results">(
      [&tabelle](const std::string& job_id) { return tabelle.job_ergebnis(job_id); });
}

// Binds the process-wide table, a function static that lasts until the process exits.
void register_engine_commands(CommandRegistry& registry) { engine::register_job_commands(registry, engine::job_tabelle()); }

}  // namespace korvex
