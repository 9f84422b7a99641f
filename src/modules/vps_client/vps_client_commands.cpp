// The page's bot control commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/vps_client/bot_status.hpp"
#include "modules/vps_client/bot_steuerung.hpp"
#include "modules/vps_client/vps_zugang.hpp"

namespace korvex {

// The lambdas hand their arguments on unchanged and return what the called function returns, so
// checks on passwords, addresses and symbols belong in those functions and not here.
void register_vps_client_commands(CommandRegistry& registry) {
  using namespace vps_client;
  registry.add<"send_bot_signal">([](AppState& state, std::int64_t bot_id, const std::string& direction) {
    return send_bot_signal(state, bot_id, direction);
  });
  registry.add<"send_bot_control">([](AppState& state, std::int64_t bot_id, const std::string& action) {
    return send_bot_control(state, bot_id, action);
  });
  // An absent max_usdt is passed on as an empty optional, not as 0.
  registry.add<"push_bot_config">([](AppState& state, std::int64_t bot_id, std::uint32_t leverage, double reserve_pct,
                                     std::optional<double> max_usdt) {
    return push_bot_config(state, bot_id, leverage, reserve_pct, max_usdt);
  });
  registry.add<"vps_bot_status">([](AppState& state, std::int64_t bot_id) { return vps_bot_status(state, bot_id); });
  // The credential commands take no AppState because they work on the credential store and not on
  // the database. An absent password means that the stored one stays.
  registry.add<"save_vps_credentials">([](const std::string& base_url, const std::optional<std::string>& control,
                                          const std::optional<std::string>& webhook) {
    return save_vps_credentials(base_url, control, webhook);
  });
  // Answers only yes or no, so the stored passwords do not travel back to the page.
  registry.add<"get_vps_credentials">([] { return get_vps_credentials(); });
  registry.add<"clear_vps_credentials">([] { return clear_vps_credentials(); });
  registry.add<"set_bot_signal_profile">(
      [](AppState& state, std::int64_t bot_id, const std::string& symbol, const std::string& timeframe) {
        return set_bot_signal_profile(state, bot_id, symbol, timeframe);
      });
}

}  // namespace korvex
