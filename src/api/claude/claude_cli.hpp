#pragma once
// Anthropic's Claude command-line tool, when the trader installed it: where
// it is, and a hidden, time-limited run of it. Nothing here sends prompts
// through it; the set-up view only reports on it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace korvex {
class App;
}

namespace korvex::api {

inline constexpr std::string_view kClaudeCliPathKey = "claude_cli_path";

struct ClaudeCliSettings {
  // The environment the search reads (HOME, NPM_CONFIG_PREFIX, PATH); by
  // default this process's own.
  std::function<std::optional<std::string>(std::string_view variable)> env = process_env;
  // A run past it is killed and counts as a failed run.
  std::chrono::milliseconds limit{10'000};

  static std::optional<std::string> process_env(std::string_view variable);
};

// The first place that exists: "claude_cli_path" of "auth.json";
// $HOME/.local/bin/claude, $HOME/.claude/local/claude,
// $NPM_CONFIG_PREFIX/bin/claude (each only when its variable is set); then
// "claude" in each PATH folder in order. Empty and relative PATH entries are
// skipped: they would name whatever folder the process stands in.
std::optional<std::filesystem::path> find_claude_cli(const App& app, const ClaudeCliSettings& settings = {});

// The tool with `args`: standard input from /dev/null, both outputs captured,
// the data folder as working folder (created first; left unset when that
// fails), the time limit of `settings`. Nothing when the tool is not found.
std::optional<platform::ProcessRequest> claude_cli_command(const App& app, const std::vector<std::string>& args,
                                                           const ClaudeCliSettings& settings = {});

}  // namespace korvex::api
