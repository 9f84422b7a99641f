// The page's credential commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/credential_store/credential_store.hpp"

namespace korvex {

// The lambdas take std::string and pass it on as a view, which holds because each command is done
// with its text before it returns.
void register_credential_commands(CommandRegistry& registry) {
  using namespace credential_store;
  registry.add<"credential_exists">([](const std::string& key) { return credential_exists(key); });
  registry.add<"store_credential">(
      [](const std::string& key, const std::string& value) { return store_credential(key, value); });
  registry.add<"load_credential">([](const std::string& key) { return load_credential(key); });
  registry.add<"remove_credential">([](const std::string& key) { return remove_credential(key); });
  // The fixed key list decides the rows, so per-account entries don't appear here.
  registry.add<"credential_overview">([] { return credential_overview(); });
}

}  // namespace korvex
