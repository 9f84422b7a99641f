#pragma once
// Folders and files that only the user may read: the data folder, the
// database and the SSH host list hold what other local users must not see.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvex::platform {

// Creates `folder` with mode 0700 (missing parents as usual). An existing
// folder is left as it is here; `tighten_folder` is the start's own step.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// Takes every group and other bit off an existing folder (mode 0700).
// Answers the mode it had when it changed it, nothing when it was private
// already or does not exist, or the system's text.
std::expected<std::optional<unsigned>, std::string> tighten_folder(const std::filesystem::path& folder);

// Creates `path` as an empty file with mode 0600 unless something already
// stands there (a link is not followed). The folder must exist.
std::expected<void, std::string> make_private_file(const std::filesystem::path& path);

}  // namespace korvex::platform
