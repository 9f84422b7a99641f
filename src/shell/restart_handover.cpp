#include "shell/restart_handover.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "platform/atomic_file.hpp"

namespace korvex::shell {
namespace {

bool looks_like_token(const std::string& token) {
  if (token.size() != 64) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::expected<void, std::string> write_handover(const std::filesystem::path& data_dir, const Handover& handover) {
  const nlohmann::ordered_json content{{"pid", ::getpid()}, {"port", handover.port}, {"token", handover.token}};
  return platform::write_file_atomically(data_dir / kHandoverFile, content.dump(), 0600);
}

std::optional<Handover> take_handover(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kHandoverFile;
  // Never waits (a FIFO in its place) and never follows a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());  // a symbolic link in its place goes as well
    return std::nullopt;
  }
  std::string text;
  struct stat info {};
  // Only a file of ours that nobody else could have read or written, and no
  // second name of another file.
  bool safe = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
              info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0600 && info.st_size < 4096;
  if (safe) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    safe = n == 0;
  }
  ::close(fd);
  ::unlink(path.c_str());
  if (!safe) {
    log::get(log::kLib)->warn("Neustart-Übergabe verworfen: Datei nicht sicher lesbar");
    return std::nullopt;
  }
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number_integer() || json["pid"] != ::getpid())
    return std::nullopt;
  if (!json.contains("port") || !json["port"].is_number_unsigned() || !json.contains("token") ||
      !json["token"].is_string())
    return std::nullopt;
  const auto port = json["port"].get<std::uint64_t>();
  auto token = json["token"].get<std::string>();
  if (port == 0 || port > 65535 || !looks_like_token(token)) return std::nullopt;
  return Handover{static_cast<std::uint16_t>(port), std::move(token)};
}

}  // namespace korvex::shell
