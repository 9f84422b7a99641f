// The set-up module's commands around the AI access and the local tool,
// bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/setup/claude_cli_status.hpp"
#include "modules/setup/claude_zugang.hpp"

namespace korvex {

void register_setup_commands(CommandRegistry& registry) {
  registry.add<"get_claude_auth_status">([](App& app) { return setup::get_claude_auth_status(app); });
  registry.add<"save_api_key">(
      [](App& app, AppState& state, const std::string& key) { return setup::save_api_key(app, state, key); });
  registry.add<"delete_api_key">([](App& app, AppState& state) { return setup::delete_api_key(app, state); });
  registry.add<"use_local_cli">([](AppState& state) { return setup::use_local_cli(state); });
  registry.add<"start_claude_login">([] { return setup::start_claude_login(); });
  registry.add<"get_claude_cli_status">([](App& app) { return setup::get_claude_cli_status(app); });
}

}  // namespace korvex
