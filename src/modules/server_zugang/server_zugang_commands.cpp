// The page's commands for the server access: store the target, show it, check the server.
#include "app/command_registrations.hpp"
#include "modules/server_zugang/server_pruefung.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/server_zugang/server_zugang_info.hpp"

namespace korvex {

void register_server_zugang_commands(CommandRegistry& registry) {
  registry.add<"save_server_zugang">([](App& app, const std::string& host, const std::string& user) {
    return server_zugang::save_server_zugang(app, host, user);
  });
  registry.add<"get_server_zugang">([](App& app) { return server_zugang::get_server_zugang(app); });
  registry.add<"server_pruefen">([](App& app) { return server_zugang::server_pruefen(app); });
}

}  // namespace korvex
