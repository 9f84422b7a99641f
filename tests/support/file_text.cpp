/*
 * Copies whole files in binary mode, so line endings and NUL bytes survive.
 */
#include "support/file_text.hpp"

#include <fstream>
#include <sstream>

namespace korvex::test {

std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file_text(const std::filesystem::path& path, std::string_view text) {
  // The temporary stream closes with this statement, flushing before the return.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvex::test
