// The page's microphone commands, bound to their rows of the command table.
#include "app/command_registrations.hpp"
#include "modules/microphone/microphone_diagnosis.hpp"
#include "modules/microphone/microphone_test.hpp"

namespace korvex {

void register_microphone_commands(CommandRegistry& registry) {
  using namespace microphone;
  registry.add<"test_microphone">([](const std::optional<std::uint64_t>& seconds) {
    return test_microphone(microphone_environment(), seconds);
  });
  registry.add<"diagnose_microphone">([](const std::optional<bool>& fragen) {
    return diagnose_microphone(microphone_environment(), fragen);
  });
}

}  // namespace korvex
