#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace korvex::platform {
namespace {


// A name no other writer (thread or process) uses at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  auto name = "." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1)) + ".tmp";
  return path.parent_path() / name;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The errno of the step that failed.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const auto temp = temporary_beside(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  // The umask may have taken bits away; the file gets exactly `mode` before it holds anything.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  // The rename itself is only durable once the folder is flushed.
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                        mode_t mode) {
  auto done = replace_file(path, bytes, mode);
  if (!done) return std::unexpected("Die Datei " + path.string() + " ließ sich nicht schreiben: " + std::strerror(done.error()));
  return {};
}

std::expected<void, std::string> write_file_atomically_plain(const std::filesystem::path& path,
                                                              std::string_view bytes, mode_t mode) {
  auto done = replace_file(path, bytes, mode);
  if (!done) return std::unexpected(std::string(std::strerror(done.error())));
  return {};
}

}  // namespace korvex::platform
