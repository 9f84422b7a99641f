#pragma once
// The set-up view's commands around the AI access: which access is stored,
// storing an accepted key, removing it, and the two retired commands of the
// local tool.
#include <expected>
#include <string>
#include <string_view>

#include "api/claude/claude_models.hpp"

namespace korvex {
class App;
struct AppState;
}  // namespace korvex

namespace korvex::setup {

inline constexpr std::string_view kKeinSchluesselEingegeben = "kein Schlüssel eingegeben";

// "api_key", "local_cli" or "none"; the reader's error rejects.
std::expected<std::string, std::string> get_claude_auth_status(const App& app);

// The trimmed key, checked against the model list: false when refused (the
// flag goes to no, nothing stored); true once key, access, flag and the
// activity entry are written. A blank key fails before any request.
std::expected<bool, std::string> save_api_key(const App& app, AppState& state, std::string_view key,
                                              const api::ClaudeEndpoint& endpoint = api::ClaudeEndpoint::standard());

// Access, then key removed; the flag goes to no; the activity entry follows.
std::expected<void, std::string> delete_api_key(const App& app, AppState& state);

// Retired: clears the flag, then fails with the API-key message.
std::expected<void, std::string> use_local_cli(AppState& state);

// Retired: fails with the API-key message; nothing changes.
std::expected<void, std::string> start_claude_login();

}  // namespace korvex::setup
