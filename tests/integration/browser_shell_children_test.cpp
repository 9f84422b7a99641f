// A program the bridge starts (the browser through xdg-open) outlives it
// holding none of its sockets, so the port is free again the moment the
// program ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "browser_shell_session.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

// Binding 127.0.0.1:`port` as a restarted program would; the error number, 0 on success.
int bind_error(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) error = errno;
  ::close(fd);
  return error;
}

// The sockets a process holds, each with whether it is close-on-exec.
std::vector<std::pair<std::string, bool>> sockets_of(pid_t pid) {
  std::vector<std::pair<std::string, bool>> found;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
    const auto target = fs::read_symlink(entry.path(), ec);
    if (ec || !target.string().starts_with("socket:")) continue;
    std::ifstream info(proc / "fdinfo" / entry.path().filename());
    std::string line;
    unsigned long flags = 0;
    while (std::getline(info, line))
      if (line.starts_with("flags:")) flags = std::stoul(line.substr(6), nullptr, 8);
    found.emplace_back(target.string(), (flags & O_CLOEXEC) != 0);
  }
  return found;
}

TEST(ChildDescriptors, EverySocketOfTheBridgeIsCloseOnExec) {
  TempDir tmp;
  KorvexProcess process({.data_dir = tmp / "daten"});
  const auto session = BrowserSession::of(process);
  // An accepted connection stays open: an event stream.
  test::RawConnection stream(session.port);
  ASSERT_TRUE(stream.send(test::request_head("GET", "/events", session.port, session.cookie(), "\r\n")));
  ASSERT_NE(stream.read_until("retry: 1000").find("retry: 1000"), std::string::npos);
  // A connection caught in the instant between its accept and the flag
  // (a readiness probe of the harness, say) gets the flag a moment later;
  // one that never gets it fails here.
  std::vector<std::pair<std::string, bool>> sockets;
  const auto all_close_on_exec = [&] {
    sockets = sockets_of(process.pid());
    return std::ranges::all_of(sockets, [](const auto& s) { return s.second; });
  };
  test::eventually(all_close_on_exec, std::chrono::seconds(5));
  EXPECT_GE(sockets.size(), 2u) << "the listener and the stream";
  for (const auto& [target, close_on_exec] : sockets) EXPECT_TRUE(close_on_exec) << target;
  EXPECT_EQ(process.terminate(), 0);
}

TEST(ChildDescriptors, TheOpenedBrowserHoldsNoSocketAndThePortIsFreeOnceTheProgramEnds) {
  TempDir tmp;
  // An xdg-open that stays, like a browser it would start: it notes its
  // process id and the targets of its descriptors, then waits.
  fs::create_directories(tmp / "bin");
  const auto opener = tmp / "bin" / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\n"
                           "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$NOTIZ/fds.neu\"\n"
                           "echo $$ > \"$NOTIZ/pid\"\n"
                           "mv \"$NOTIZ/fds.neu\" \"$NOTIZ/fds\"\n"
                           "exec sleep 600\n";
  fs::permissions(opener, fs::perms::owner_all);
  KorvexProcess process({.data_dir = tmp / "daten",
                         .env = {{"PATH", (tmp / "bin").string() + ":" + std::getenv("PATH")},
                                 {"NOTIZ", tmp.path().string()}},
                         .open_page = true});
  const auto session = BrowserSession::of(process);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(tmp / "fds"); }, std::chrono::seconds(20)));
  const pid_t child = std::stoi(test::read_file_text(tmp / "pid"));

  const std::string targets = test::read_file_text(tmp / "fds");
  EXPECT_EQ(targets.find("socket:"), std::string::npos) << targets;
  EXPECT_EQ(targets.find((tmp / "daten").string()), std::string::npos) << targets;

  EXPECT_EQ(process.terminate(), 0);
  EXPECT_EQ(::kill(child, 0), 0) << "the opened program still runs";
  EXPECT_EQ(bind_error(session.port), 0) << std::strerror(bind_error(session.port));
  ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace korvex
