#include "modules/setup/claude_cli_status.hpp"

#include "app/strict_json.hpp"
#include "platform/process.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::setup {

namespace {

// Standard output of a run that ended by itself with code 0 being asked for;
// nothing when it could not start, was killed at the limit, or (when
// `need_success`) ended with another code.
std::optional<std::string> run_output(const platform::ProcessRequest& request, bool need_success) {
  auto result = platform::run_process(request);
  if (!result || result->timed_out) return std::nullopt;
  if (need_success && result->exit_code != 0) return std::nullopt;
  return std::string(platform::trim_white_space(platform::decode_utf8_lossy(result->stdout_text)));
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ClaudeCliStatus& status) {
  json = nlohmann::ordered_json::object();
  json["installed"] = status.installed;
  json["logged_in"] = status.logged_in;
  json["method"] = status.method;
  json["version"] = status.version ? nlohmann::ordered_json(*status.version) : nlohmann::ordered_json(nullptr);
}

ClaudeCliStatus get_claude_cli_status(const App& app, const api::ClaudeCliSettings& settings) {
  const ClaudeCliStatus absent;
  auto version_run = api::claude_cli_command(app, {"--version"}, settings);
  if (!version_run) return absent;
  auto version = run_output(*version_run, true);
  if (!version) return absent;

  // The search runs again: the tool may have gone in between.
  auto status_run = api::claude_cli_command(app, {"auth", "status", "--json"}, settings);
  if (!status_run) return absent;
  ClaudeCliStatus status;
  status.installed = true;
  status.version = std::move(version);
  auto output = run_output(*status_run, false);
  if (!output) return status;
  auto parsed = strict_json::parse(*output, strict_json::Duplicates::last_wins);
  if (!parsed || !parsed->is_object()) return status;
  if (auto logged_in = parsed->find("loggedIn"); logged_in != parsed->end() && logged_in->is_boolean())
    status.logged_in = logged_in->get<bool>();
  if (auto method = parsed->find("authMethod"); method != parsed->end() && method->is_string())
    status.method = method->get<std::string>();
  return status;
}

}  // namespace korvex::setup
