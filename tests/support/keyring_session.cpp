#include "support/keyring_session.hpp"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvex::test {
namespace {

// Runs inside dbus-run-session: unlock the keyring with a non-empty password
// (an empty one makes the daemon look for a graphical prompt), prove that
// storing works, tell the address, then live until our stdin closes — which
// happens when the test process ends, however it ends; the bus and the
// keyring daemon go with it. Their complaints go to a log file, read only when
// the start fails (a pipe nobody reads could fill up and stall them).
constexpr const char* kSessionScript = R"(
set -e
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
printf probe | secret-tool store --label=probe service korvex-test-harness key probe
secret-tool clear service korvex-test-harness key probe
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS"
exec cat >/dev/null
)";

std::string read_line(int fd, std::chrono::seconds within) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + within;
  char c;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  throw std::runtime_error("keyring session did not start; got: " + line);
}

}  // namespace

KeyringSession& KeyringSession::shared() {
  static KeyringSession session;
  return session;
}

std::unique_ptr<KeyringSession> KeyringSession::separate() {
  return std::unique_ptr<KeyringSession>(new KeyringSession(false));
}

KeyringSession::KeyringSession(bool for_this_process) {
  const auto home = home_ / "home";
  const auto runtime = home_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  platform::ProcessRequest request;
  request.argv = {"sh", "-c", R"(exec 2>>"$HOME/session.log"; exec dbus-run-session -- sh -c "$1")", "sh",
                  kSessionScript};
  request.extra_env = {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()},
                       {"XDG_DATA_HOME", (home / ".local" / "share").string()}};
  auto child = platform::ChildProcess::start(request, platform::ChildProcess::Pipes::all);
  if (!child) throw std::runtime_error("dbus-run-session: " + child.error());
  session_ = std::make_unique<platform::ChildProcess>(std::move(*child));
  try {
    address_ = read_line(session_->stdout_fd(), std::chrono::seconds(30));
  } catch (const std::runtime_error& e) {
    std::ifstream log(home / "session.log");
    throw std::runtime_error(std::string(e.what()) + "\n" +
                             std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()));
  }
  if (address_.empty()) throw std::runtime_error("keyring session gave no bus address");
  if (for_this_process) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

KeyringSession::~KeyringSession() {
  if (session_) {
    session_->close_stdin();
    session_->signal_group(SIGTERM);
    session_->wait();
  }
}

platform::ProcessResult KeyringSession::secret_tool(const std::vector<std::string>& args,
                                                    const std::string& stdin_text) const {
  platform::ProcessRequest request;
  request.argv = {"secret-tool"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.stdin_text = stdin_text;
  request.deadline = std::chrono::seconds(30);
  request.extra_env = environment();
  auto result = platform::run_process(request);
  if (!result) throw std::runtime_error("secret-tool: " + result.error());
  return *result;
}

}  // namespace korvex::test
