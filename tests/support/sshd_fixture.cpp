/*
 * Runs a real sshd on a local port with a fresh host key and a given list of authorized keys, all
 * kept in a temporary folder. The constructor writes keys and configuration, then starts the
 * daemon and returns only when it is ready to accept logins, trying again on another port if it is
 * not. The daemon's log file serves both as the sign of readiness and as the text of the error
 * when the start fails.
 */
#include "support/sshd_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/file_text.hpp"

namespace korvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Used only when the tests run as root; otherwise the login user is whoever runs them.
constexpr const char* kTestUser = "korvex-ssh-test";

constexpr auto read_all = test::read_file_text;

// The unnamed stream is closed at the end of its statement, so the content is written before the
// permissions change.
void write_all(const fs::path& path, const std::string& content, fs::perms perms) {
  std::ofstream(path) << content;
  fs::permissions(path, perms);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is not reserved and another process may take it.
std::uint16_t free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("kein freier Port auf 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Returns the public key as one line without its line end, ready for an authorized_keys file; the
// private key stays at the given path, with no passphrase.
std::string make_key_pair(const fs::path& private_key) {
  auto made = platform::run_process(
      {.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", private_key.string()}});
  if (!made || made->exit_code != 0)
    throw std::runtime_error("ssh-keygen: " + (made ? made->stderr_text : made.error()));
  std::string line = read_all(fs::path(private_key.string() + ".pub"));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// An sshd started without root can only log in the user it runs as, so that user is taken. As
// root, a missing test account is reported here, before any daemon starts.
std::string SshdServer::login_user() {
  if (::geteuid() == 0) {
    if (!::getpwnam(kTestUser))
      throw std::runtime_error(std::string("Testbenutzer ") + kTestUser + " fehlt: erst scripts/setup ausführen");
    return kTestUser;
  }
  const passwd* self = ::getpwuid(::geteuid());
  if (!self) throw std::runtime_error("eigener Benutzer unbekannt");
  return self->pw_name;
}

SshdServer::SshdServer(const std::vector<std::string>& authorized_keys) {
  const std::string user = login_user();
  // sshd reads authorized_keys as the login user: the folder must be open to it.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const fs::path host_key = dir_ / "host_ed25519";
  const std::string host_line = make_key_pair(host_key);
  // Cuts the trailing comment: "ssh-ed25519 KEY test" becomes "ssh-ed25519 KEY". This relies on
  // the comment being a single word.
  host_key_ = host_line.substr(0, host_line.rfind(' '));

  std::string keys;
  for (const auto& key : authorized_keys) keys += key + "\n";
  write_all(dir_ / "authorized_keys", keys,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  if (::geteuid() == 0) fs::create_directories("/run/sshd");  // privilege separation folder

  // Another test may take the port between our look and sshd's bind: try a few.
  for (int attempt = 0; attempt < 5 && !sshd_; ++attempt) {
    port_ = free_local_port();
    const fs::path config = dir_ / "sshd_config";
    std::ostringstream text;
    // StrictModes is off because the key file lies in a temporary folder, whose owner and modes
    // sshd would otherwise check against the login user.
    text << "Port " << port_ << "\n"
         << "ListenAddress 127.0.0.1\n"
         << "HostKey " << host_key.string() << "\n"
         << "PidFile none\n"
         << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
         << "AllowUsers " << user << "\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication no\n"
         << "KbdInteractiveAuthentication no\n"
         << "UsePAM no\n"
         << "StrictModes no\n"
         << "PrintMotd no\n"
         << "PrintLastLog no\n";
    write_all(config, text.str(), fs::perms::owner_read | fs::perms::owner_write);
    // Each attempt starts with an empty log, since sshd appends to it; the error below then shows
    // the last attempt only.
    fs::remove(dir_ / "sshd.log");

    // -D keeps sshd in the foreground, so the child watched here is the daemon itself and try_wait
    // notices when it ends.
    auto started = platform::ChildProcess::start(
        {.argv = {"/usr/sbin/sshd", "-D", "-f", config.string(), "-E", (dir_ / "sshd.log").string()}},
        platform::ChildProcess::Pipes::none);
    if (!started) throw std::runtime_error("sshd: " + started.error());
    sshd_.emplace(std::move(*started));
    // Ours once its own log says it listens there: a connection alone may
    // reach another sshd that took the port between our look and our bind.
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The log is checked first, so no connection is tried before the daemon reports the port as
    // its own.
    while (log().find(listening) == std::string::npos || !accepts_connections(port_)) {
      // An early end, such as a port already taken, and 10 s without success are treated alike:
      // the reset empties sshd_, which lets the outer loop make its next attempt.
      if (sshd_->try_wait() || std::chrono::steady_clock::now() > give_up) {
        sshd_.reset();
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  if (!sshd_) throw std::runtime_error("sshd startet nicht:\n" + log());
}

SshdServer::~SshdServer() {
  if (!sshd_) return;
  sshd_->signal_group(SIGTERM);
  bool ended = false;
  // Up to 200 looks 10 ms apart, so about 2 s for an orderly end after SIGTERM.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = sshd_->try_wait().has_value();
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  sshd_.reset();  // kills and reaps it if it is still there
}

// Read anew from the file on each call, so it shows what sshd has written up to now.
std::string SshdServer::log() const { return read_all(dir_ / "sshd.log"); }

}  // namespace korvex::test
