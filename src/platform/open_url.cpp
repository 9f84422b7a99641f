#include "platform/open_url.hpp"

#include "platform/process.hpp"

namespace korvex::platform {

std::expected<void, std::string> open_in_browser(const std::string& address) {
  return spawn_detached({.argv = {"xdg-open", address}});
}

}  // namespace korvex::platform
