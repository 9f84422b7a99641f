// The bot commands whose whole behaviour is a fixed answer; none of them
// touches a bot.
#include <string>

#include "app/command_registrations.hpp"

namespace korvex {
namespace {

constexpr const char* kNotYetImplemented = "not_yet_implemented";

}  // namespace

void register_fixed_answer_commands(CommandRegistry& registry) {
  registry.add<"get_bot_status">([] { return std::string(kNotYetImplemented); });
  // `config` is required but unused.
  registry.add<"start_bot">([](const std::string&) { return std::string(kNotYetImplemented); });
  registry.add<"stop_bot">([] { return std::string(kNotYetImplemented); });
}

}  // namespace korvex
