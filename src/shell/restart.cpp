#include "shell/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/app.hpp"
#include "app/lifecycle.hpp"
#include "app/logging.hpp"
#include "platform/process_environment.hpp"

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace korvex {

void app_neustart(App& app) {
  checkpoint_before_restart(app);
  if (!app.request_restart()) log::get(log::kLib)->warn("Neustart nicht möglich: keine Oberfläche aktiv");
}

namespace shell {
namespace {

// Sockets, the database file and pipes are opened by libraries that do not
// all ask for close-on-exec; the new program must inherit none of them.
void close_on_exec_from(int first) {
#ifdef CLOSE_RANGE_CLOEXEC
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd >= first && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::expected<void, std::string> reexec_self(const std::vector<std::string>& arguments) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Programmdatei nicht ermittelbar: " + ec.message());
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Variables pinned for this process only are left out: the new process
  // takes its own decision about them.
  auto environment = platform::environment_for_new_process();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  close_on_exec_from(3);
  // /proc/self/exe still reaches the binary when its file was replaced meanwhile.
  ::execve("/proc/self/exe", argv.data(), envp.data());
  return std::unexpected(std::string("Neustart fehlgeschlagen: ") + std::strerror(errno));
}

}  // namespace shell
}  // namespace korvex
