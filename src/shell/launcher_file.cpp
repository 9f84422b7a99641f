/*
 * Builds a small HTML page that forwards to an address, writes it into the data folder, and
 * deletes it again on request or when the owning object is destroyed. The stored path links the
 * two steps: while it is empty there is nothing to delete.
 */
#include "shell/launcher_file.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"

namespace korvex::shell {

std::string launcher_page(const std::string& address) {
  // The address is ours (digits, letters, "/?=:."): nothing in it needs escaping.
  return "<!doctype html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         address +
         "\">\n<title>Korvex·Core</title></head>\n"
         "<body><a href=\"" +
         address + "\">Korvex·Core öffnen</a></body></html>\n";
}

std::expected<std::filesystem::path, std::string> LauncherFile::write(const std::filesystem::path& data_dir,
                                                                       const std::string& address) {
  const auto path = data_dir / kLauncherFile;
  if (auto written = platform::write_file_atomically(path, launcher_page(address), 0600); !written)
    return std::unexpected(written.error());
  // Remembered only after a successful write, so a failed one leaves nothing new for `remove` to
  // delete.
  path_ = path;
  return path;
}

void LauncherFile::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error-code form does not throw over a file already gone, which matters because the
  // destructor comes through here.
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

}  // namespace korvex::shell
