// The candle loading bound to its row.
#include "app/command_registrations.hpp"
#include "modules/optuna_optimizer/kerzen_laden.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex {

// Days and the higher-timeframe switch may be left out by the page; the loader fills in 365 and
// false.
void register_kerzen_commands(CommandRegistry& registry) {
  registry.add<"load_candles_from_binance">(
      [](App& app, const std::string& symbol, const std::vector<std::string>& timeframes,
         std::optional<std::uint32_t> days,
         std::optional<bool> use_mtf) -> std::expected<std::vector<optuna_optimizer::CandleStatus>, std::string> {
        // Checked before the service is asked, because the loader writes its activity entry
        // through this state. Without it the command answers an error.
        const auto state = app.state();
        if (!state) return std::unexpected(state_not_managed("load_candles_from_binance"));
        return optuna_optimizer::load_candles_from_binance(*state, scan_dienst::scan_basis(), symbol, timeframes, days,
                                                          use_mtf);
      });
}

}  // namespace korvex
