#pragma once
// The command line of `korvex-core`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

struct Options {
  bool show_version = false;
  bool show_help = false;
  bool browser = false;   // browser mode even where a display exists
  bool no_open = false;   // do not hand the address to xdg-open
  std::optional<std::uint16_t> port;
  std::optional<std::filesystem::path> data_dir;
  std::vector<std::string> arguments;  // as given, for a restart with the same arguments
};

std::expected<Options, std::string> parse_options(int argc, const char* const* argv);

std::string help_text();

}  // namespace korvex
