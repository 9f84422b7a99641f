// The page's Telegram commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/telegram/telegram.hpp"

namespace korvex {

void register_telegram_commands(CommandRegistry& registry) {
  using namespace telegram;
  registry.add<"save_telegram_credentials">([](const std::string& bot_token, const std::string& chat_id) {
    return save_telegram_credentials(bot_token, chat_id);
  });
  registry.add<"clear_telegram_credentials">([] { return clear_telegram_credentials(); });
  registry.add<"get_telegram_status">([] { return get_telegram_status(); });
  registry.add<"test_telegram">([] { return test_telegram(); });
}

}  // namespace korvex
