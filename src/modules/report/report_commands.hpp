#pragma once
// The report commands bound to a scan address, resource folder and clock of
// the caller's choosing (tests point them at a fake service).
#include "app/command_registry.hpp"
#include "modules/report/bericht.hpp"

namespace korvex::report {

void register_report_commands(CommandRegistry& registry, BerichtSettings settings);

}  // namespace korvex::report
