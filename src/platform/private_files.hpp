#pragma once
// Folders and files that only the user may read: the data folder, the
// database and the SSH host list hold what other local users must not see.
#include <expected>
#include <filesystem>
#include <string>

namespace korvex::platform {

// Creates `folder` with mode 0700 (missing parents as usual). An existing
// folder keeps its mode: the user may have chosen it.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// Whether the group or others may read the folder's listing.
bool readable_by_others(const std::filesystem::path& folder);

// Creates `path` as an empty file with mode 0600 unless something already
// stands there (a link is not followed). The folder must exist.
std::expected<void, std::string> make_private_file(const std::filesystem::path& path);

}  // namespace korvex::platform
