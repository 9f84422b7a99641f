// Token and chat id in the credential store: reading the access, and the
// page's save, clear and status commands.
#include "modules/credential_store/credential_store.hpp"
#include "modules/telegram/telegram.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::telegram {

namespace {

// The trimmed entry, nothing when absent, unreadable or blank.
std::optional<std::string> read_trimmed(std::string_view key) {
  // The outer test catches a store error, the inner one a missing entry; callers cannot tell the
  // two apart.
  auto value = credential_store::read_credential(key);
  if (!value || !*value) return std::nullopt;
  std::string trimmed(platform::trim_white_space(**value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<TelegramAccess> load_telegram_access() {
  // A missing token ends the call before the chat id is read.
  auto token = read_trimmed(kTokenKey);
  if (!token) return std::nullopt;
  auto chat_id = read_trimmed(kChatIdKey);
  if (!chat_id) return std::nullopt;
  return TelegramAccess{std::move(*token), std::move(*chat_id)};
}

std::expected<void, std::string> save_telegram_credentials(std::string_view bot_token, std::string_view chat_id) {
  // Both values are trimmed and tested before the first write, so a blank chat id leaves the
  // stored token as it was.
  const auto token = platform::trim_white_space(bot_token);
  const auto chat = platform::trim_white_space(chat_id);
  if (token.empty()) return std::unexpected("Kein Bot-Token angegeben.");
  if (chat.empty()) return std::unexpected("Keine Chat-ID angegeben.");
  // A failed token write returns here, with the chat id entry untouched.
  if (auto written = credential_store::write_credential(kTokenKey, token); !written) return written;
  return credential_store::write_credential(kChatIdKey, chat);
}

std::expected<void, std::string> clear_telegram_credentials() {
  // The token goes first: once it is gone, load_telegram_access finds no access, even if deleting
  // the chat id then fails.
  if (auto deleted = credential_store::delete_credential(kTokenKey); !deleted) return deleted;
  return credential_store::delete_credential(kChatIdKey);
}

// True means both entries are stored and not blank; Telegram is not asked whether it accepts them.
bool get_telegram_status() { return load_telegram_access().has_value(); }

}  // namespace korvex::telegram
