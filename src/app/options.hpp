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

// What the command line answers by itself, before anything else starts: the
// version, the help, or a wrong option (printed to stdout or stderr), with
// the exit code; nothing when the program is to start.
std::optional<int> answer_before_start(const std::expected<Options, std::string>& options);

// The program that carries everything past the command line, beside korvex-core.
inline constexpr const char* kAppProgramFile = "korvex-core-app";

}  // namespace korvex
