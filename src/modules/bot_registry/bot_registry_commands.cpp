// The bot registry and the status monitor, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/bot_registry/status_monitor.hpp"

namespace korvex {

// Each command name is a template argument, fixed at compile time. The lambdas capture nothing and
// only pass their arguments on, so the checks belong in the functions they call.
void register_bot_registry_commands(CommandRegistry& registry) {
  using namespace bot_registry;
  // Leaves out add_bot's `options`, so the command runs with the default PinnedOptions.
  registry.add<"add_bot">([](AppState& state, const std::string& name, const std::string& base_url) {
    return add_bot(state, name, base_url);
  });
  registry.add<"rename_bot">(
      [](AppState& state, std::int64_t id, const std::string& name) { return rename_bot(state, id, name); });
  registry.add<"toggle_bot">([](AppState& state, std::int64_t id, bool active) { return toggle_bot(state, id, active); });
  registry.add<"reorder_bots">(
      [](AppState& state, const std::vector<std::int64_t>& ids) { return reorder_bots(state, ids); });
  registry.add<"remove_bot">([](AppState& state, std::int64_t id) { return remove_bot(state, id); });
  registry.add<"get_bot_configs">([](AppState& state) { return get_bot_configs(state); });
  // The bot's id is text here, as bot_events stores it, while the commands that change or poll a
  // single bot take a number.
  registry.add<"get_bot_events">([](AppState& state, const std::string& bot_id, std::optional<std::uint32_t> limit) {
    return get_bot_events(state, bot_id, limit);
  });
  // This one also records online and offline changes; the next only asks.
  registry.add<"get_all_bot_statuses">([](AppState& state) { return get_all_bot_statuses(state); });
  registry.add<"get_bot_monitor_status">(
      [](AppState& state, std::int64_t bot_id) { return get_bot_monitor_status(state, bot_id); });
}

}  // namespace korvex
