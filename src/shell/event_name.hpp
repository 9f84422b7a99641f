#pragma once
// The rule for event names: letters and digits of any script and the
// characters "-", "/", ":" and "_", at least one of them.
#include <expected>
#include <string>
#include <string_view>

namespace korvex::shell {

std::expected<void, std::string> check_event_name(std::string_view name);

}  // namespace korvex::shell
