#pragma once
// The one request of the application to Anthropic's Messages API: the model
// choice, the message list, the body in its fixed member order, the request
// with its headers in order, and the reading of the answer. No streaming, no
// retry; every failure is a text for the trader.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/claude/claude_auth.hpp"
#include "api/claude/claude_models.hpp"

namespace korvex {
class App;
}

namespace korvex::api {

inline constexpr std::string_view kMessagesPath = "/v1/messages";
inline constexpr int kMaxTokens = 16000;
inline constexpr std::string_view kDefaultModel = "haiku";
inline constexpr std::string_view kClaudeModelKey = "claude_model";

inline constexpr std::string_view kNurApiSchluessel =
    "Claude läuft nur noch über einen API-Schlüssel. Bitte im Setup unter Claude-Verbindung eintragen.";
inline constexpr std::string_view kKeinSchluesselHinterlegt = "kein API-Schlüssel hinterlegt — im Setup eintragen";
inline constexpr std::string_view kKeineNachricht = "keine Nachricht zum Senden";
inline constexpr std::string_view kKeinModell = "kein Modell angegeben";
inline constexpr std::string_view kKeinText = "die API lieferte keinen Text zurück";

// One turn: "assistant" (exactly) for the assistant's turns, anything else is the user's.
struct ChatTurn {
  static constexpr std::string_view kRecordName = "ChatTurn";

  std::string role;
  std::string text;

  // The object form (other members ignored) or [role, text].
  static std::expected<ChatTurn, std::string> read(const nlohmann::json& value);
};

// One image: its MIME type and its bytes as standard Base64 text.
struct BildAnhang {
  std::string media_type;
  std::string data;
};

// The fallback id of an alias ("haiku", "sonnet", "opus", "fable"); nothing
// for any other text.
std::optional<std::string_view> fallback_model(std::string_view alias);

// The setting `claude_model`, trimmed; nothing when absent, empty, unreadable
// or the database lock is poisoned.
std::optional<std::string> read_claude_model(const App& app);

// The model id to send: the setting, else "claude_model" of "auth.json",
// else "haiku"; an alias is resolved through the model list (its fallback,
// with a warning when the list cannot be had). Never fails.
std::string choose_claude_model(const App& app, std::string_view key, const ClaudeEndpoint& endpoint);

// The message objects of the turns, in order; the last non-assistant turn
// carries the images (when there are any) before its text. Fails with
// "keine Nachricht zum Senden" when there are no turns.
std::expected<nlohmann::ordered_json, std::string> build_claude_messages(const std::vector<ChatTurn>& turns,
                                                                        const std::vector<BildAnhang>& images);

// The request body as JSON text: model, max_tokens, system, thinking,
// cache_control, messages, in this order.
std::string claude_request_body(std::string_view model, std::string_view system, nlohmann::ordered_json messages);

// The texts of the answer's text blocks, in order (thinking and other blocks skipped).
std::vector<std::string> claude_answer_text(const nlohmann::json& content);

// POST /v1/messages with a client of its own; the answer's text or the error text.
std::expected<std::string, std::string> post_claude_messages(std::string_view key, const std::string& body,
                                                             const ClaudeEndpoint& endpoint);

// The whole call: access, key, model, messages, request, answer.
std::expected<std::string, std::string> ask_claude(std::optional<ClaudeAuth> access, const App& app,
                                                   std::string_view system, const std::vector<ChatTurn>& turns,
                                                   const std::vector<BildAnhang>& images,
                                                   const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());
// The same without images (the morning briefing).
std::expected<std::string, std::string> ask_claude(std::optional<ClaudeAuth> access, const App& app,
                                                   std::string_view system, const std::vector<ChatTurn>& turns,
                                                   const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

}  // namespace korvex::api
