#pragma once
// The page (web/) and the server texts (server/) are linked into the program;
// this is their table, generated at build time by cmake/Embed.cmake.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace korvex::shell {

struct EmbeddedFile {
  std::string_view path;     // "web/index.html", "server/…"
  std::string_view content;  // the file's bytes
};

std::span<const EmbeddedFile> embedded_files();

// The embedded file at `path`, if the build carries one.
inline std::optional<std::string_view> embedded_file(std::string_view path) {
  for (const auto& f : embedded_files())
    if (f.path == path) return f.content;
  return std::nullopt;
}

}  // namespace korvex::shell
