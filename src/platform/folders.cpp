#include "platform/folders.hpp"

#include <cstdlib>

#include "app/version.hpp"

namespace korvex::platform {

std::expected<std::filesystem::path, std::string> app_data_dir(
    const std::optional<std::filesystem::path>& override_dir) {
  if (override_dir) return *override_dir;
  std::filesystem::path base;
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected("weder XDG_DATA_HOME noch HOME ist gesetzt");
  }
  return base / kAppIdentifier;
}

}  // namespace korvex::platform
