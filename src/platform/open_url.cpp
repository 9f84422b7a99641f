#include "platform/open_url.hpp"

#include "platform/process.hpp"

namespace korvex::platform {

std::expected<void, std::string> open_in_browser(const std::string& address) {
  // Callers add their own lead-in to the system's text.
  return spawn_detached({.argv = {"xdg-open", address}, .start_error_plain = true});
}

}  // namespace korvex::platform
