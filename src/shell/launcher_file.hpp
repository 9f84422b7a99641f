#pragma once
// Opening the page without putting the token on a command line (where every
// local user can read it in /proc): a private file in the data folder
// forwards the browser to the tokenised address, and only its path is handed
// to the desktop's opener. The file goes once the first page has loaded, or
// at exit.
#include <expected>
#include <filesystem>
#include <string>

namespace korvex::shell {

inline constexpr const char* kLauncherFile = "korvex-core-oeffnen.html";

class LauncherFile {
 public:
  LauncherFile() = default;
  ~LauncherFile() { remove(); }
  LauncherFile(const LauncherFile&) = delete;
  LauncherFile& operator=(const LauncherFile&) = delete;

  // Writes the file (mode 0600) and answers its path.
  std::expected<std::filesystem::path, std::string> write(const std::filesystem::path& data_dir,
                                                          const std::string& address);
  // Removes the file once; later calls do nothing.
  void remove();

 private:
  std::filesystem::path path_;
};

// The file's text: a page that leads straight on to `address`.
std::string launcher_page(const std::string& address);

}  // namespace korvex::shell
