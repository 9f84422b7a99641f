#pragma once
// The Secret Service (through libsecret) as the application's credential
// store: one item per key with the attributes service=`korvex-core-b` and
// key=<key>, the value as UTF-8 text. The same items are reached with
// `secret-tool lookup service korvex-core-b key <key>`.
//
// The limits and the English error texts are those every caller has always
// seen, so they stay the same on every platform. There is no fallback: without
// a Secret Service every call fails with the store's text.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform::secret_store {

inline constexpr std::string_view kService = "korvex-core-b";
inline constexpr std::size_t kMaxKeyBytes = 513;
inline constexpr std::size_t kMaxValueUtf16Units = 1280;  // 2,560 bytes as UTF-16

// The value, nothing when no item exists, or the error text.
std::expected<std::optional<std::string>, std::string> read(std::string_view key);
// Creates the item or replaces its value.
std::expected<void, std::string> write(std::string_view key, std::string_view value);
// Removes every item of the key; none counts as success.
std::expected<void, std::string> remove(std::string_view key);

// UTF-16 code units of a UTF-8 text (characters beyond the basic plane count
// two); nothing when the text is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

}  // namespace korvex::platform::secret_store
