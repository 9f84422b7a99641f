#pragma once
// The job table's three page commands bound to a table of the caller's
// choosing (tests give each case a table of its own).
#include "app/command_registry.hpp"
#include "modules/engine/job_tabelle.hpp"

namespace korvex::engine {

void register_job_commands(CommandRegistry& registry, JobTabelle& tabelle);

}  // namespace korvex::engine
