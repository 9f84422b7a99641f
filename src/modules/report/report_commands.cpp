// The closing report command, bound to its row.
#include "modules/report/report_commands.hpp"

#include "app/command_registrations.hpp"
#include "modules/report/bericht_datei.hpp"

namespace korvex {

// The settings move into the closure of the build_report row, so each call of that command works
// with the same values for as long as the row exists.
void report::register_report_commands(CommandRegistry& registry, BerichtSettings settings) {
  registry.add<"build_report">(
      [settings = std::move(settings)](AppState&, const std::string& symbol, const std::string& timeframe,
                                       std::optional<std::int64_t> von_ms, std::optional<std::int64_t> bis_ms,
                                       std::optional<double> puffer, std::optional<double> startkapital,
                                       const std::optional<std::string>& kerzen_datei,
                                       const std::optional<NumberMap>& parameter) {
        // The state argument of this row stays unnamed, because the report is built from the bound
        // settings and the call's own arguments; absent optionals are passed on as they are.
        return build_report(settings, symbol, timeframe, von_ms, bis_ms, puffer, startkapital, kerzen_datei,
                            parameter);
      });
  registry.add<"bericht_als_datei">(
      [](App& app, const std::string& html, const std::string& css, const std::string& titel) {
        return bericht_als_datei(app, html, css, titel);
      });
  registry.add<"bericht_oeffnen">([](App& app, const std::string& pfad) { return bericht_oeffnen(app, pfad); });
}

// The overload without settings takes them from the running process and hands over to the one
// above, so both ways register the same three rows.
void register_report_commands(CommandRegistry& registry) {
  report::register_report_commands(registry, report::BerichtSettings::of_process());
}

}  // namespace korvex
