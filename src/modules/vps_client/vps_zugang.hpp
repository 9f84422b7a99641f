#pragma once
// Where the bots live and with which passwords they are driven (the entries
// `vps_base_url`, `vps_control_secret`, `vps_webhook_secret` of the
// credential store), and the signal pair a registered bot follows.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace korvex::vps_client {

inline constexpr std::size_t kMindestLaenge = 12;

// The bot compares the X-Control-Secret header, which carries ASCII only.
inline constexpr std::string_view kSteuerPasswortNurAscii =
    "Das Steuer-Passwort darf nur ASCII-Zeichen enthalten (keine Umlaute) — am einfachsten über „Erzeugen“.";

// Every byte a printable ASCII character (blank to tilde).
bool printable_ascii(std::string_view text);

// Checks everything first, then writes the address, forgets that server's
// certificate pin, and writes the passwords given. An empty password keeps
// the stored one.
std::expected<void, std::string> save_vps_credentials(const std::string& base_url,
                                                      const std::optional<std::string>& control_secret,
                                                      const std::optional<std::string>& webhook_secret);

// Deletes the address, then the control password, then the signal password;
// stops at the first entry the store cannot delete.
std::expected<void, std::string> clear_vps_credentials();

// True when an address and a control password are stored; never fails.
bool get_vps_credentials();

// Sets the bot's signal symbol and time frame, or clears both when both are
// empty.
std::expected<void, std::string> set_bot_signal_profile(AppState& state, std::int64_t bot_id,
                                                        const std::string& symbol, const std::string& timeframe);

}  // namespace korvex::vps_client
