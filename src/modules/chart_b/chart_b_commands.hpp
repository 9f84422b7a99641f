#pragma once
// The chart command bound to settings of the caller's choosing (tests point
// it at fakes with a pinned clock); without them, this process's.
#include <optional>

#include "app/command_registry.hpp"
#include "modules/chart_b/chart_b.hpp"

namespace korvex::chart_b {

void register_chart_b_commands(CommandRegistry& registry, std::optional<ChartEinstellungen> einstellungen = {});

}  // namespace korvex::chart_b
