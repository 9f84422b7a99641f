#include "support/xvfb_display.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace korvex::test {

XvfbDisplay::XvfbDisplay() {
  // -displayfd picks a free number and writes it once the server accepts clients;
  // -terminate ends the server with its last client, should this process die first.
  auto child = platform::ChildProcess::start(
      {.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-terminate"}},
      platform::ChildProcess::Pipes::output);
  if (!child) throw std::runtime_error("Xvfb startet nicht: " + child.error());
  server_.emplace(std::move(*child));
  std::string number;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd fd{server_->stdout_fd(), POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(server_->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb meldet keine Anzeige");
  name_ = ":" + number.substr(0, number.find('\n'));
}

}  // namespace korvex::test
