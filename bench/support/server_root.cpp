/*
 * Moves a benchmark program into the server root by replacing its own process image, with
 * FAKEROOT_SSH_KEY in the environment as the sign that it is already there.
 */
#include "support/server_root.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvex::bench {

bool im_server_root() {
  if (std::getenv("FAKEROOT_SSH_KEY")) return true;
  const std::string entry = std::string(KORVEX_SOURCE_DIR) + "/tests/server/fakeroot/run";
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args = {entry, "--"};
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  // args[2] is the old argv[0], which may be relative, so the resolved path of the running program
  // replaces it.
  args[2] = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(entry.c_str(), argv.data());
  std::exit(127);
}

}  // namespace korvex::bench
