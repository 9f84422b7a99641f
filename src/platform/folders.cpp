/*
 * Resolves the folders for application data and for files handed to the user, from environment
 * variables and the xdg-user-dir tool. user_file_folder builds on downloads_dir and takes the
 * caller's fallback only when that finds nothing. It is the one function here that creates
 * folders.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "app/version.hpp"
#include "platform/process.hpp"

namespace korvex::platform {

std::expected<std::filesystem::path, std::string> app_data_dir(
    const std::optional<std::filesystem::path>& override_dir) {
  // An override is taken as it stands, with neither a check nor the identifier appended.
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

std::optional<std::filesystem::path> downloads_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  const std::filesystem::path home_dir(home);
  // A tool that is missing, fails or overruns the five seconds isn't an error; the search goes on
  // with ~/Downloads.
  auto answer = run_process({.argv = {"xdg-user-dir", "DOWNLOAD"}, .deadline = std::chrono::seconds(5)});
  if (answer && answer->exit_code == 0) {
    std::string text = answer->stdout_text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Both sides lose trailing slashes before the text comparison, otherwise "/home/u/" and
    // "/home/u" would count as different folders. A lone "/" is kept.
    std::string home_text = home_dir.lexically_normal().string();
    while (home_text.size() > 1 && home_text.back() == '/') home_text.pop_back();
    // xdg-user-dir answers the home folder itself when no Downloads folder is configured.
    const std::filesystem::path dir = std::filesystem::path(text).lexically_normal();
    if (dir.is_absolute() && dir.string() != home_text) return dir;
  }
  // Unconfigured: the usual folder counts only when the user made it.
  std::error_code error;
  // The error-code overload makes an unreadable path count as absent instead of throwing.
  if (std::filesystem::is_directory(home_dir / "Downloads", error)) return home_dir / "Downloads";
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> user_file_folder(
    const std::expected<std::filesystem::path, std::string>& fallback) {
  std::filesystem::path folder;
  if (auto downloads = downloads_dir()) folder = *downloads;
  else if (fallback) folder = *fallback;
  else return std::unexpected("kein Zielordner gefunden: " + fallback.error());
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return folder;
}

}  // namespace korvex::platform
