#pragma once
// Anthropic's model list ("/v1/models"), here as the check whether an API key
// is accepted.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "api/claude/claude_auth.hpp"

namespace korvex::api {

inline constexpr std::string_view kModelsPath = "/v1/models";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// Where the AI service is (KORVEX_URL_ANTHROPIC) and how long a key check may take.
struct ClaudeEndpoint {
  std::string base_url;
  std::chrono::milliseconds key_check_limit{3'000};

  static ClaudeEndpoint standard();
};

// True exactly when the model list answers the key with a 2xx status; any
// other status, no connection or the time limit give false. The body is not read.
bool check_claude_key(std::string_view key, const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

// True when the access is the API key and the key in the credential store is
// accepted. Any other access, no key or a store error: false, without a request.
bool check_stored_claude_key(std::optional<ClaudeAuth> access,
                             const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

}  // namespace korvex::api
