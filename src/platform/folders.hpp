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

// The user's Downloads folder where the user has one: the folder
// `xdg-user-dir DOWNLOAD` names (XDG_DOWNLOAD_DIR, from the environment or
// user-dirs.dirs) unless that is the home folder itself, else ~/Downloads when
// it exists. Nothing otherwise (or without HOME). Only resolves; does not create.
std::optional<std::filesystem::path> downloads_dir();

// Where files made for the user go: the Downloads folder, else `fallback`
// (the data folder), created with missing parents. Fails with "kein
// Zielordner gefunden: " and the fallback's error, or the system's text when
// the folder cannot be created.
std::expected<std::filesystem::path, std::string> user_file_folder(
    const std::expected<std::filesystem::path, std::string>& fallback);

}  // namespace korvex::platform
