// The fixed web runtime's commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/edge_baustein/edge_laden.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"

namespace korvex {

void register_edge_commands(CommandRegistry& registry) {
  registry.add<"edge_laden">([](App& app) { return edge_baustein::edge_laden(app, edge_baustein::EdgeQuelle::standard()); });
  registry.add<"edge_stand">(
      [](App& app) { return edge_baustein::edge_stand(app, edge_baustein::EdgeQuelle::standard().datei.bytes); });
}

}  // namespace korvex
