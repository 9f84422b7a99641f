// The chart's data command, bound to its row.
#include "modules/chart_b/chart_b_commands.hpp"

#include "app/command_registrations.hpp"

namespace korvex {

// The settings move into the handler and live as long as the registration. Without them the choice
// falls at call time: each call builds its own through `of_process` from the app's runtime, so
// nothing of the runtime is read while commands are being registered.
void chart_b::register_chart_b_commands(CommandRegistry& registry, std::optional<ChartEinstellungen> einstellungen) {
  registry.add<"chart_b_daten">([einstellungen = std::move(einstellungen)](
                                    App& app, const std::string& symbol, const std::string& timeframe,
                                    const NumberMap& parameter, std::optional<std::uint32_t> tage) {
    return chart_b_daten(einstellungen ? *einstellungen : ChartEinstellungen::of_process(app.runtime()), symbol,
                         timeframe, parameter, tage);
  });
}

void register_chart_b_commands(CommandRegistry& registry) { chart_b::register_chart_b_commands(registry); }

}  // namespace korvex
