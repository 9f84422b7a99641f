#pragma once
// The settings table `app_settings`: one text value per key. The page reaches
// it through `get_setting`/`set_setting`; native code uses `read_setting` and
// `write_setting` on a connection it has already locked.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace korvex {
struct AppState;
}

namespace korvex::config {

inline constexpr std::string_view kReadSetting = "SELECT value FROM app_settings WHERE key = ?1";
inline constexpr std::string_view kWriteSetting =
    "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP)\n"
    "         ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP";

// The stored value, nothing when no row has the key, or the error text (also
// when the stored value is not text). The caller holds the `db` lock.
std::expected<std::optional<std::string>, std::string> read_setting(db::Connection& connection, std::string_view key);

// Creates or replaces the row and refreshes `updated_at`. The caller holds the `db` lock.
std::expected<void, std::string> write_setting(db::Connection& connection, std::string_view key,
                                               std::string_view value);

// The stored value; the empty text when the key was never written.
std::expected<std::string, std::string> get_setting(AppState& state, std::string_view key);

// Stores the value unchanged and answers "ok". A changed `theme`, `language`,
// `claude_model` or `direction_colors` also becomes a "setting_changed"
// activity entry, written only once the value is stored.
std::expected<std::string, std::string> set_setting(AppState& state, std::string_view key, std::string_view value);

}  // namespace korvex::config
