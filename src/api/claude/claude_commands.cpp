// The AI client's page commands, bound to their rows of the command table.
#include "api/claude/claude_connection.hpp"
#include "api/claude/claude_models.hpp"
#include "app/command_registrations.hpp"

namespace korvex {

void register_claude_commands(CommandRegistry& registry) {
  registry.add<"claude_modelle">([] { return api::claude_modelle(); });
  registry.add<"check_claude_connection">([](App& app) { return api::check_claude_connection(app); });
}

}  // namespace korvex
