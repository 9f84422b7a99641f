#pragma once
// The optimisation commands bound to a scan address, pause, job table and
// clock of the caller's choosing (tests point them at a fake service).
#include "app/command_registry.hpp"
#include "modules/optuna_optimizer/optuna_optimizer.hpp"

namespace korvex::optuna_optimizer {

void register_optuna_commands(CommandRegistry& registry, OptunaSettings settings);

}  // namespace korvex::optuna_optimizer
