/*
 * Loads the stored kind of access before testing the key, so an unreadable entry gives an error,
 * not false.
 */
#include "api/claude/claude_connection.hpp"

namespace korvex::api {

std::expected<bool, std::string> check_claude_connection(const App& app, const ClaudeEndpoint& endpoint) {
  auto access = load_claude_auth(app);
  if (!access) return std::unexpected(access.error());
  if (!*access) return false;
  return check_stored_claude_key(*access, endpoint);
}

}  // namespace korvex::api
