#pragma once
// Unpacking the runtime's cabinet in process (libmspack): every entry into the
// runtime folder, backslashes taken as separators, nothing written outside it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::edge_baustein {

// The exit code the unpacking ends with: 0 when every entry was written;
// libmspack's error code when the cabinet cannot be opened or an entry not
// extracted; kNameRefused when an entry's name would lead out of the folder.
inline constexpr int kNameRefused = 100;

// An entry's name as path parts below the runtime folder, or nothing when the
// name is empty, absolute, names a drive or climbs with "..".
std::optional<std::vector<std::string>> entry_parts(std::string_view name);

// Blocking. The exit code as above, or the system's text when the unpacking
// cannot start at all (no decompressor, the runtime folder not openable).
std::expected<int, std::string> expand_cab(const std::filesystem::path& cab, const std::filesystem::path& runtime_dir);

}  // namespace korvex::edge_baustein
