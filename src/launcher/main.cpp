// The entry of korvex-core. `--version`, `--help` and a wrong option answer
// here, before anything of weight is loaded: this file carries only the
// command line. Every other start becomes the program beside it, in this
// same process (same id, same arguments), which loads the core's libraries.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/options.hpp"

int main(int argc, char** argv) {
  if (auto code = korvex::answer_before_start(korvex::parse_options(argc, argv))) return *code;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto program = (ec ? std::filesystem::path() : self.parent_path()) / korvex::kAppProgramFile;
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "korvex-core: %s nicht startbar: %s\n", program.c_str(), std::strerror(errno));
  return 127;
}
