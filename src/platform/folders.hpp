#pragma once
// Where the application keeps its files on this system.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvex::platform {

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier,
// or `override_dir` when given. Only resolves; does not create.
std::expected<std::filesystem::path, std::string> app_data_dir(
    const std::optional<std::filesystem::path>& override_dir);

// The user's Downloads folder: what `xdg-user-dir DOWNLOAD` names, else
// ~/Downloads. Only resolves; does not create.
std::expected<std::filesystem::path, std::string> downloads_dir();

}  // namespace korvex::platform
