/*
 * Serves the commands that show, store and remove the AI access. Three places describe it: the key
 * in the credential store, the saved kind of access, and the shared claude_connected flag. Each
 * command stops at its first error and leaves the earlier steps done, so the order of the writes
 * decides what remains after a failure.
 */
#include "modules/setup/claude_zugang.hpp"

#include "api/claude/claude_auth.hpp"
#include "api/claude/claude_messages.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/activity_log.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::setup {

namespace {

// A poisoned lock skips the entry; the command has done its work already.
void log_setup_entry(AppState& state, std::string_view key) {
  auto db = state.db.lock();
  if (!db) return;
  db::log_activity(**db, "setup", key);
}

}  // namespace

std::expected<std::string, std::string> get_claude_auth_status(const App& app) {
  auto access = api::load_claude_auth(app);
  if (!access) return std::unexpected(access.error());
  // Two layers: the test above is for a failed read, this one for no stored access. Each kind
  // other than ApiKey is reported as "local_cli".
  if (!*access) return std::string("none");
  return std::string(**access == api::ClaudeAuth::ApiKey ? "api_key" : "local_cli");
}

std::expected<bool, std::string> save_api_key(const App& app, AppState& state, std::string_view key,
                                              const api::ClaudeEndpoint& endpoint) {
  const auto trimmed = platform::trim_white_space(key);
  if (trimmed.empty()) return std::unexpected(std::string(kKeinSchluesselEingegeben));
  // A refused key is the answer false, not an error. An earlier stored key stays in place, though
  // the flag now says not connected.
  if (!api::check_claude_key(trimmed, endpoint)) {
    state.claude_connected->store(false);
    return false;
  }
  // The key goes in before the access kind, so ApiKey is not recorded for a key that failed to be
  // written.
  if (auto written = credential_store::write_credential(api::kClaudeKeyCredential, trimmed); !written)
    return std::unexpected(written.error());
  if (auto saved = api::save_claude_auth(app, api::ClaudeAuth::ApiKey); !saved) return std::unexpected(saved.error());
  state.claude_connected->store(true);
  log_setup_entry(state, "api_key_saved");
  return true;
}

std::expected<void, std::string> delete_api_key(const App& app, AppState& state) {
  // Reverse order of saving: if the second step fails, a key without a recorded access is left,
  // not an access without its key.
  if (auto cleared = api::clear_claude_auth(app); !cleared) return std::unexpected(cleared.error());
  if (auto deleted = credential_store::delete_credential(api::kClaudeKeyCredential); !deleted)
    return std::unexpected(deleted.error());
  state.claude_connected->store(false);
  log_setup_entry(state, "api_key_deleted");
  return {};
}

std::expected<void, std::string> use_local_cli(AppState& state) {
  state.claude_connected->store(false);
  return std::unexpected(std::string(api::kNurApiSchluessel));
}

std::expected<void, std::string> start_claude_login() { return std::unexpected(std::string(api::kNurApiSchluessel)); }

}  // namespace korvex::setup
