/*
 * Finds an installed command-line tool and builds the request for running it, without starting
 * anything. The search tries the stored path, then fixed places below environment variables, then
 * the PATH folders, and ends at the first hit. Variables are read through settings.env, so a
 * caller can replace the environment.
 */
#include "api/claude/claude_cli.hpp"

#include <cstdlib>
#include <system_error>

#include "api/claude/claude_auth.hpp"
#include "app/app.hpp"

namespace korvex::api {

namespace {

namespace fs = std::filesystem;

// Follows symbolic links, so a dangling link counts as missing, as does a path that may not be
// examined.
bool path_exists(const fs::path& path) {
  std::error_code error;
  (void)fs::status(path, error);
  return !error;
}

}  // namespace

std::optional<std::string> ClaudeCliSettings::process_env(std::string_view variable) {
  // getenv needs a terminated string, which a string_view does not promise. A variable set to
  // nothing gives an empty text, not nullopt.
  const char* value = std::getenv(std::string(variable).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> find_claude_cli(const App& app, const ClaudeCliSettings& settings) {
  // A stored path that no longer exists does not end the search; the places below are still tried.
  if (auto chosen = read_auth_store_text(app, kClaudeCliPathKey); chosen && path_exists(*chosen)) return fs::path(*chosen);

  struct Place {
    std::string_view variable;
    std::string_view tail;
  };
  constexpr Place kPlaces[] = {
      {"HOME", "/.local/bin/claude"},
      {"HOME", "/.claude/local/claude"},
      {"NPM_CONFIG_PREFIX", "/bin/claude"},
  };
  for (const auto& place : kPlaces) {
    const auto value = settings.env(place.variable);
    if (!value) continue;
    // Joined as text because each tail starts with a slash: with the path operator / an absolute
    // right side would replace the value. HOME=/home/u gives /home/u/.local/bin/claude.
    const fs::path candidate = *value + std::string(place.tail);
    if (path_exists(candidate)) return candidate;
  }

  const auto path = settings.env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    // Without a further colon, substr takes the whole rest, so the last folder is tried before the
    // loop ends. "/usr/bin::bin:/opt" splits into "/usr/bin", "", "bin" and "/opt"; only the first
    // and last are searched.
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      const fs::path candidate = fs::path(folder) / "claude";
      if (path_exists(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<platform::ProcessRequest> claude_cli_command(const App& app, const std::vector<std::string>& args,
                                                           const ClaudeCliSettings& settings) {
  auto tool = find_claude_cli(app, settings);
  if (!tool) return std::nullopt;
  platform::ProcessRequest request;
  // The search took a relative path from the current folder; the run starts
  // in the data folder, and a bare name would be looked up in PATH.
  std::error_code absolute_error;
  auto program = fs::absolute(*tool, absolute_error);
  request.argv.push_back(absolute_error ? tool->string() : program.string());
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.deadline = settings.limit;
  request.start_error_plain = true;
  if (auto folder = app.data_dir()) {
    std::error_code error;
    fs::create_directories(*folder, error);
    if (!error) request.working_dir = *folder;
  }
  return request;
}

}  // namespace korvex::api
