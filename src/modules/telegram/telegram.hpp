#pragma once
// Telegram notices: plain text messages to the trader's own bot and chat
// through the Bot API's sendMessage. Token and chat id are credential-store
// entries; the page only learns whether both are there.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
class Runtime;
}

namespace korvex::telegram {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::telegram";

// Every message the application composes ends with this.
inline constexpr std::string_view kNoticeFooter = "\n\n📱 Korvex·Core";

inline constexpr std::string_view kTokenKey = "telegram_token";
inline constexpr std::string_view kChatIdKey = "telegram_chat_id";

// Both entries, trimmed.
struct TelegramAccess {
  std::string token;
  std::string chat_id;
};

// Where and how long: the Bot API base address (KORVEX_URL_TELEGRAM) and the
// time limit of one message.
struct TelegramSettings {
  std::string base_url;
  std::chrono::milliseconds limit{10'000};

  static TelegramSettings standard();
};

// Both entries stored, readable and not blank after trimming; otherwise
// nothing (a store error counts as nothing).
std::optional<TelegramAccess> load_telegram_access();

// "/bot" + token + "/sendMessage", the token as one percent-encoded segment.
std::string send_message_path(std::string_view token);

// Sends `text` to the stored chat. Without access: success, nothing sent.
// Error texts never hold the request address (it holds the token).
std::expected<void, std::string> send_telegram(std::string_view text,
                                               const TelegramSettings& settings = TelegramSettings::standard());

// `send_telegram` as a task body: a failure becomes one warning line.
void send_telegram_task(const std::string& text, const TelegramSettings& settings = TelegramSettings::standard());

// Without access the text is dropped silently; otherwise the message goes
// out as a task of its own on the worker pool and this returns at once.
void send_telegram_notice(Runtime& runtime, std::string text,
                          TelegramSettings settings = TelegramSettings::standard());

// The page's commands.
std::expected<void, std::string> save_telegram_credentials(std::string_view bot_token, std::string_view chat_id);
std::expected<void, std::string> clear_telegram_credentials();
bool get_telegram_status();
std::expected<void, std::string> test_telegram(const TelegramSettings& settings = TelegramSettings::standard());

// The test message of `test_telegram`, footer included.
std::string test_message();

}  // namespace korvex::telegram
