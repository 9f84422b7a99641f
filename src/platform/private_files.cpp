/*
 * Creates private folders and files and tightens existing folders through POSIX calls, returning
 * failures as text.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvex::platform {

namespace fs = std::filesystem;

std::expected<void, std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // The mode is given at creation, so the folder never stands open to others in between; the umask
  // can only remove bits.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    // Made meanwhile by another caller: its mode stands.
    if (error == EEXIST && fs::is_directory(folder, ec)) return {};
    return std::unexpected(std::string(std::strerror(error)));
  }
  ::chmod(folder.c_str(), 0700);  // whatever the umask took away
  return {};
}

std::expected<std::optional<unsigned>, std::string> tighten_folder(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  // A folder at 0750 is changed and answered as 0750; one at 0700, or something that is no folder,
  // answers nothing.
  if (!S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0) return std::nullopt;
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return static_cast<unsigned>(info.st_mode & 07777);
}

std::expected<void, std::string> make_private_file(const fs::path& path) {
  // O_EXCL makes the test for an existing entry and the creation one step, so two callers cannot
  // both create it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // An existing entry counts as success and keeps its content and mode.
    if (errno == EEXIST) return {};
    return std::unexpected(path.filename().string() + " ließ sich nicht anlegen: " + std::strerror(errno));
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

}  // namespace korvex::platform
