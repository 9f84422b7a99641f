#pragma once
// The page's question whether the stored AI access works.
#include <expected>
#include <string>

#include "api/claude/claude_models.hpp"

namespace korvex {
class App;
}

namespace korvex::api {

// False without any access (no request); otherwise whether the stored key is
// accepted (false for the retired local tool or a missing key). The reader's
// error rejects. `claude_connected` stays as it is.
std::expected<bool, std::string> check_claude_connection(const App& app,
                                                         const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

}  // namespace korvex::api
