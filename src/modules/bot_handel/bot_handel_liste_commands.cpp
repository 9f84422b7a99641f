// The trade listing and the trade-history file, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/bot_handel/handel_liste.hpp"
#include "modules/bot_handel/trade_history.hpp"

namespace korvex {

void register_bot_handel_liste_commands(CommandRegistry& registry) {
  using namespace bot_handel;
  registry.add<"bot_handel_liste">(
      [](App& app, std::optional<std::int32_t> jahr,
         const std::optional<std::string>& konto) -> std::expected<JsonText, std::string> {
        auto state = app.state();
        if (!state) return std::unexpected(state_not_managed("bot_handel_liste"));
        return bot_handel_liste(*state, jahr, konto);
      });
  registry.add<"get_trade_history">([](App& app) { return get_trade_history(app); });
}

}  // namespace korvex
