#pragma once
// The credential store: every secret and access value of the application, one
// Secret Service item per key and nowhere else. The routines hold no lock of
// their own and may be called from any thread, also while the caller holds
// the `db` lock of `AppState`. Nothing is cached: every call asks the store.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
class App;
}

namespace korvex::credential_store {

// Log target of this module.
inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::credential_store";

// The keys the page may write, in the order `credential_overview` lists them.
inline constexpr std::array<std::string_view, 11> kPageWritableKeys = {
    "hl_private_key",    "bx_boerse",         "bx_api_key",         "bx_api_secret",
    "bx_api_passphrase", "hl_master_address", "hl_account_address", "telegram_token",
    "telegram_chat_id",  "vps_control_secret", "vps_webhook_secret",
};

// The per-account keys (name, "__", account id), in the order an account's
// entries are read and removed.
inline constexpr std::array<std::string_view, 7> kAccountKeys = {
    "hl_private_key", "hl_master_address", "hl_account_address", "bx_boerse",
    "bx_api_key",     "bx_api_secret",     "bx_api_passphrase",
};
// The Hyperliquid access entries among them, in this order everywhere.
inline constexpr std::array<std::string_view, 3> kHyperliquidKeys = {"hl_private_key", "hl_master_address",
                                                                     "hl_account_address"};

// The exchange ids `bx_boerse` accepts.
inline constexpr std::array<std::string_view, 10> kExchangeIds = {
    "okx", "gate", "mexc", "bybit", "bingx", "bitget", "kucoin", "binance", "cryptocom", "hyperliquid",
};

// The stored value exactly as stored (untrimmed); nothing when no entry
// exists; or the store's error text.
std::expected<std::optional<std::string>, std::string> read_credential(std::string_view key);

// Creates or replaces the entry; no checks beyond the store's limits.
std::expected<void, std::string> write_credential(std::string_view key, std::string_view value);

// Removes the entry; a missing entry counts as success.
std::expected<void, std::string> delete_credential(std::string_view key);

// True for one of the page-writable keys, or one of them followed by "__"
// and an account id. Exact, case-sensitive.
bool is_storable_credential_key(std::string_view key);

// The per-account key: name, "__", account id.
std::string account_key(std::string_view name, std::string_view account_id);

// The value of the per-account key, trimmed; the empty text when the entry is
// absent or unreadable.
std::string read_account_credential(std::string_view name, std::string_view account_id);

// "0x" and the 40 hex digits as typed (an "hl:" prefix and "0x" are dropped),
// or the German refusal.
std::expected<std::string, std::string> normalize_hl_address(std::string_view text);

// "0x" and the 64 hex digits as typed, or the German refusal.
std::expected<std::string, std::string> normalize_hl_private_key(std::string_view text);

// Moves the Hyperliquid access entries (private key, master and account
// address) from the old account id (none: the plain keys of the time before
// accounts) to the new one. Answers how many entries moved; takes no lock.
std::size_t migrate_account_credentials(std::optional<std::string_view> old_account_id,
                                        std::string_view new_account_id);

// Start-up move of a key left in an old JSON store file of the data folder:
// true when the value now lives in the credential store and left the file.
bool move_store_key_to_credentials(App& app, std::string_view store_file, std::string_view store_key,
                                   std::string_view credential_key);

// The page's commands (synchronous). Each answers its JSON value or the
// error text the page sees.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
CommandResult credential_exists(std::string_view key);
CommandResult store_credential(std::string_view key, std::string_view value);
CommandResult load_credential(std::string_view key);
CommandResult remove_credential(std::string_view key);
CommandResult credential_overview();

}  // namespace korvex::credential_store
