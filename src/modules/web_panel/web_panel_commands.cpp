// The control panel's set-up and address commands, bound to their rows of
// the command table.
#include "app/command_registrations.hpp"
#include "modules/web_panel/web_panel.hpp"

namespace korvex {

void register_web_panel_commands(CommandRegistry& registry) {
  registry.add<"web_panel_einrichten">(
      [](App& app, AppState& state, const std::string& benutzer, const std::optional<std::string>& passwort) {
        server_skripte::SshLaeufer laeufer(app);
        return web_panel::web_panel_einrichten(state, laeufer, benutzer, passwort);
      });
  registry.add<"web_panel_stand">([](AppState& state) { return web_panel::web_panel_stand(state); });
  registry.add<"get_control_panel_url">([](AppState& state) { return web_panel::get_control_panel_url(state); });
  registry.add<"open_control_panel">([](AppState& state) { return web_panel::open_control_panel(state); });
}

}  // namespace korvex
