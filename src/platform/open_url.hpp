#pragma once
#include <expected>
#include <string>

namespace korvex::platform {

// Hands an address to the desktop's default handler (xdg-open) as one
// argument, never through a shell. Does not wait for the browser. A start
// failure answers the system's error text alone.
std::expected<void, std::string> open_in_browser(const std::string& address);

}  // namespace korvex::platform
