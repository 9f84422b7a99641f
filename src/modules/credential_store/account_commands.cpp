// The page's account commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/credential_store/accounts.hpp"

namespace korvex {

// The lambdas just forward their arguments; input checks, locking and error texts are in the
// credential_store functions.
void register_account_commands(CommandRegistry& registry) {
  using namespace credential_store;
  // The date is taken anew on each call, so the remaining days move on after midnight without a
  // restart.
  registry.add<"hl_account_list">([](AppState& state) { return hl_account_list(state, local_today()); });
  registry.add<"hl_account_add">([](AppState& state, const std::string& name) { return hl_account_add(state, name); });
  registry.add<"hl_account_rename">([](AppState& state, const std::string& id, const std::string& name) {
    return hl_account_rename(state, id, name);
  });
  registry.add<"hl_account_remove">([](AppState& state, const std::string& id) { return hl_account_remove(state, id); });
  registry.add<"hl_account_set_testnet">(
      [](AppState& state, const std::string& id, bool testnet) { return hl_account_set_testnet(state, id, testnet); });
  // A call without a date clears the stored one.
  registry.add<"hl_account_set_valid_until">([](AppState& state, const std::string& id,
                                                const std::optional<std::string>& date) {
    return hl_account_set_valid_until(state, id, date);
  });
  // Takes no AppState because it reads the credential store alone and needs no database lock.
  registry.add<"hl_account_credential_status">(
      [](const std::string& id) { return hl_account_credential_status(id); });
  // A call without an account id unties the bot from its account.
  registry.add<"set_bot_account">([](AppState& state, std::int64_t bot_id, const std::optional<std::string>& account_id) {
    return set_bot_account(state, bot_id, account_id);
  });
}

}  // namespace korvex
