// The page's commands for the settings table and the activity log.
#include "app/command_registrations.hpp"
#include "config/settings.hpp"
#include "db/activity_log.hpp"

namespace korvex {

// The settings commands take their lock inside config, so the lambdas only forward and must not
// hold it themselves.
void register_settings_commands(CommandRegistry& registry) {
  registry.add<"set_setting">([](AppState& state, const std::string& key, const std::string& value) {
    return config::set_setting(state, key, value);
  });
  registry.add<"get_setting">(
      [](AppState& state, const std::string& key) { return config::get_setting(state, key); });
  registry.add<"clear_activity_log">([](AppState& state) { return db::clear_activity_log(state); });
  // An omitted limit is passed on as nothing, leaving that case to db::get_recent_activity.
  registry.add<"get_recent_activity">([](AppState& state, std::optional<std::uint32_t> limit) {
    return db::get_recent_activity(state, limit);
  });
}

}  // namespace korvex
