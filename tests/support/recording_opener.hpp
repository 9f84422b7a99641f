#pragma once
// What reaches the desktop's opener: a recording `xdg-open` put first on PATH.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

// Puts a folder first on PATH for the life of the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& folder, bool keep_rest = true) {
    const char* old = std::getenv("PATH");
    if (old) old_ = old;
    const std::string value = keep_rest && old ? folder.string() + ":" + old_ : folder.string();
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string old_;
};

// An `xdg-open` stand-in that writes one line per start: the number of
// arguments, then each argument after a tab.
class RecordingOpener {
 public:
  RecordingOpener() {
    std::filesystem::create_directories(dir_ / "bin");
    const auto script = dir_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "{ printf '%s' \"$#\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; }"
                          << " >> '" << record().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path bin() const { return dir_ / "bin"; }
  std::filesystem::path record() const { return dir_ / "geoeffnet.txt"; }

  // The recorded lines once there are `count` of them (waits generously).
  std::vector<std::string> wait_for_lines(std::size_t count) const {
    using namespace std::chrono_literals;
    std::vector<std::string> lines;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
      // Only whole lines: the opener may be caught halfway through writing one.
      lines.clear();
      std::istringstream in(read_file_text(record()));
      for (std::string line; std::getline(in, line) && !in.eof();) lines.push_back(line);
      if (lines.size() >= count) break;
    }
    return lines;
  }

 private:
  TempDir dir_;
};

// The recorded line of one start with this one address.
inline std::string opened_with(std::string_view address) { return "1\t" + std::string(address); }

}  // namespace korvex::test
