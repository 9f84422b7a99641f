#pragma once
// A file's whole content as bytes, and writing it back: what many tests look at.
#include <filesystem>
#include <string>
#include <string_view>

namespace korvex::test {

// The file's bytes; empty when it cannot be read.
std::string read_file_text(const std::filesystem::path& path);
// Replaces the file's content with `text` (created when missing).
void write_file_text(const std::filesystem::path& path, std::string_view text);

}  // namespace korvex::test
