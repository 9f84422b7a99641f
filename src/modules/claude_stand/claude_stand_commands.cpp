// The status, overview and assistant commands, bound to their table rows.
#include "app/command_registrations.hpp"
#include "modules/claude_stand/assistent_frage.hpp"
#include "modules/claude_stand/uebersicht.hpp"

namespace korvex {

// Parameter lists are spelled out in the lambdas; for the question, `send_prompt_to_claude` is
// called without an endpoint, so its default `ClaudeEndpoint::standard()` applies. The session id
// is handed through only to keep the command's arguments complete.
void register_claude_stand_commands(CommandRegistry& registry) {
  registry.add<"uebersicht_stand">([](App& app) { return claude_stand::uebersicht_stand(app); });
  registry.add<"einrichtung_stand">([](App& app) { return claude_stand::einrichtung_stand(app); });
  registry.add<"send_prompt_to_claude">(
      [](App& app, const std::vector<api::ChatTurn>& history, const std::optional<std::string>& chart_context,
         const std::optional<std::string>& session_id, const std::optional<std::vector<std::string>>& bilder) {
        return claude_stand::send_prompt_to_claude(app, history, chart_context, session_id, bilder);
      });
}

}  // namespace korvex
