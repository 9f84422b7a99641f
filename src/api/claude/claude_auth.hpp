#pragma once
// Which kind of AI access is set up: the entry "claude_auth" of "auth.json"
// ({"kind": "ApiKey"} or {"kind": "LocalCli"}); the key itself lives in the
// credential store under "claude_api_key".
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
class App;
}

namespace korvex::api {

inline constexpr std::string_view kAuthStoreFile = "auth.json";
inline constexpr std::string_view kClaudeAuthEntry = "claude_auth";
inline constexpr std::string_view kClaudeKeyCredential = "claude_api_key";
inline constexpr std::string_view kClaudeLogTarget = "korvex_core_lib::api::claude";

inline constexpr std::string_view kZugangUnlesbar = "hinterlegter Zugang ist unlesbar: ";

// `LocalCli` (the retired local tool) is still read, never written.
enum class ClaudeAuth { LocalCli, ApiKey };

// The stored value as an access kind: an object whose member "kind" is
// "LocalCli" or "ApiKey" (other members ignored), or the reader's description
// of what is wrong with it.
std::expected<ClaudeAuth, std::string> read_claude_auth(const nlohmann::json& value);

// The stored access: nothing when none is stored, the store's own text when
// "auth.json" cannot be opened, "hinterlegter Zugang ist unlesbar: " and the
// reader's description when the entry is no access.
std::expected<std::optional<ClaudeAuth>, std::string> load_claude_auth(const App& app);

// Stores {"kind": …} under "claude_auth" and writes the file; the store's
// own text when it cannot be opened or written.
std::expected<void, std::string> save_claude_auth(const App& app, ClaudeAuth kind);

// Removes "claude_auth" (present or not) and writes the file.
std::expected<void, std::string> clear_claude_auth(const App& app);

// A text value of "auth.json" ("claude_cli_path", "claude_model"): nothing
// when the store cannot be opened, the key is absent, or the value is no
// text of at least one character.
std::optional<std::string> read_auth_store_text(const App& app, std::string_view key);

}  // namespace korvex::api
