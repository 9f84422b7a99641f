// The briefing's market choice, source keys and stored briefings, bound to their rows.
#include "app/command_registrations.hpp"
#include "modules/briefing/briefing_generation.hpp"
#include "modules/briefing/briefing_keys.hpp"
#include "modules/briefing/market_config.hpp"
#include "modules/briefing/stored_briefings.hpp"

namespace korvex {

// Callers reach a handler through its command name, so renaming a string here breaks them even
// though the C++ still builds.
void register_briefing_commands(CommandRegistry& registry) {
  using namespace briefing;
  // The language may be absent; generate_morning_briefing then works with "de".
  registry.add<"generate_morning_briefing">(
      [](App& app, const std::optional<std::string>& language) { return generate_morning_briefing(app, language); });
  registry.add<"get_briefings">([](AppState& state) { return get_briefings(state); });
  registry.add<"get_market_config">([](App& app) { return load_market_config(app); });
  registry.add<"save_market_config">(
      [](App& app, const MarketConfig& markets) { return save_market_config(app, markets); });
  registry.add<"get_briefing_config">([](App& app) { return get_briefing_config(app); });
  // Unlike the handlers above, this one gets neither App nor AppState: the source name and the key
  // are all it passes on.
  registry.add<"save_briefing_key">(
      [](const std::string& source, const std::string& key) { return save_briefing_key(source, key); });
}

}  // namespace korvex
