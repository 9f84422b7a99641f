#pragma once
// The set-up view's report on the local Claude tool: found and startable, its
// version, and whether it says it is logged in. Never fails: every failure is
// folded into the answer.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "api/claude/claude_cli.hpp"

namespace korvex {
class App;
}

namespace korvex::setup {

struct ClaudeCliStatus {
  bool installed = false;
  bool logged_in = false;
  std::string method = "none";
  std::optional<std::string> version;  // null unless installed
};
// {"installed", "logged_in", "method", "version"}, in this order.
void to_json(nlohmann::ordered_json& json, const ClaudeCliStatus& status);

// "--version", then "auth status --json", one after the other, each within
// the settings' time limit.
ClaudeCliStatus get_claude_cli_status(const App& app, const api::ClaudeCliSettings& settings = {});

}  // namespace korvex::setup
