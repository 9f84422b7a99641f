#pragma once
// Replacing a file so that readers (and a crash) see either the old or the
// new content, never a half-written file.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvex::platform {

// Writes `bytes` to a new file beside `path` (created with exactly `mode`,
// whatever the umask), flushes it to disk, renames it over `path` and flushes
// the folder. On failure `path` keeps its old content and no temporary file is
// left. The folder must exist. Fails with a German text naming the file.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                        mode_t mode);

// The same, failing with the system's error text alone (the caller adds its own lead-in).
std::expected<void, std::string> write_file_atomically_plain(const std::filesystem::path& path,
                                                              std::string_view bytes, mode_t mode);

}  // namespace korvex::platform
