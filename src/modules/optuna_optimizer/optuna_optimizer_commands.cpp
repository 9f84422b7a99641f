// The optimisation and scan-service commands, bound to their rows.
#include "modules/optuna_optimizer/optuna_optimizer_commands.hpp"

#include "app/command_registrations.hpp"

namespace korvex {

// Each handler keeps its own copy of the settings, so none depends on the argument's lifetime,
// while the copied table pointer lets start and resume meet in one job table.
void optuna_optimizer::register_optuna_commands(CommandRegistry& registry, OptunaSettings settings) {
  registry.add<"optuna_start_optimization">([settings](App& app, const scan_dienst::OptunaConfig& config) {
    return optuna_start_optimization(app, settings, config);
  });
  registry.add<"optuna_wiederaufnehmen">([settings](App& app, const std::string& job_id) {
    return optuna_wiederaufnehmen(app, settings, job_id);
  });
  registry.add<"optuna_engine_status">([settings](App& app) { return optuna_engine_status(app, settings); });
  registry.add<"scan_letzter">([settings] { return scan_letzter(settings); });
}

// The process settings are built once, at registration, and not again for each call.
void register_optuna_optimizer_commands(CommandRegistry& registry) {
  optuna_optimizer::register_optuna_commands(registry, optuna_optimizer::OptunaSettings::of_process());
}

}  // namespace korvex
