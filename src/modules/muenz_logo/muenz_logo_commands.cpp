// The page's coin logo command, bound to its row.
#include "app/command_registrations.hpp"
#include "modules/muenz_logo/muenz_logo.hpp"

namespace korvex {

void register_muenz_logo_commands(CommandRegistry& registry) {
  registry.add<"muenz_logo">([](App& app, const std::string& coin) { return muenz_logo::muenz_logo(app, coin); });
}

}  // namespace korvex
