/*
 * Starts programs with posix_spawnp, exchanges text with them over pipes and reaps them.
 * ChildProcess::start prepares pipes, spawn settings and environment and returns an object owning
 * the pid and our pipe ends. run_process drives that object in one poll loop until the streams are
 * closed or it gives up, then waits for the exit status; spawn_detached leaves the wait to a
 * thread. The child leads its own process group, which signal_group addresses, and once it is
 * reaped its pid is no longer signalled.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace korvex::platform {
namespace {

// Both ends are close-on-exec, so a program started elsewhere does not hold them open. The dup2
// copies made for the child's standard streams do not carry that flag.
struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_both() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

// Goes through a map so that an extra variable replaces the inherited one instead of standing
// beside it. Entries split at the first equals sign: "A=b=c" is name A with value "b=c".
std::vector<std::string> build_environment(const ProcessRequest& request) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [k, v] : request.extra_env) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Answers exit code and signal: an exit with 3 gives {3, 0}, a death by SIGKILL gives {-1, 9}.
std::pair<int, int> decode_status(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {-1, 0};
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const ProcessRequest& request, Pipes pipes) {
  if (request.argv.empty()) return std::unexpected("kein Programm angegeben");
  Pipe in, out, err;
  if (pipes == Pipes::all && !in.open()) return std::unexpected(std::strerror(errno));
  if (pipes != Pipes::none && (!out.open() || !err.open())) {
    in.close_both();
    out.close_both();
    return std::unexpected(std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without an input pipe the child reads /dev/null and meets end of file at once, rather than
  // sharing this process's standard input.
  if (pipes == Pipes::all)
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (pipes != Pipes::none) {
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (request.working_dir) posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());
  // The child gets its three streams and nothing else of ours: a socket or
  // file opened elsewhere without close-on-exec (or by another thread right
  // now) would outlive us in it, a listening port above all.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // Own process group (so a deadline kills grandchildren too), an empty signal
  // mask and default dispositions whatever this process has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 means a new group whose id is the child's own pid; signal_group relies on that when it
  // negates the pid.
  posix_spawnattr_setpgroup(&attr, 0);
  // The attributes set above take effect only through their flags here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The pointers in envp lead into these strings, so they must stay alive and unchanged until the
  // spawn call is done.
  auto env_strings = build_environment(request);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Looks a name without a slash up in PATH. The error comes back as the return value, so the
  // texts below use rc and not errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends are closed here whether or not the start worked. If we kept a write end of
  // its output, our reads would never see end of file.
  if (in.read >= 0) ::close(in.read);
  if (out.write >= 0) ::close(out.write);
  if (err.write >= 0) ::close(err.write);
  if (rc != 0) {
    if (in.write >= 0) ::close(in.write);
    if (out.read >= 0) ::close(out.read);
    if (err.read >= 0) ::close(err.read);
    if (request.start_error_plain) return std::unexpected(std::string(std::strerror(rc)));
    return std::unexpected(fmt::format("{} konnte nicht gestartet werden: {}", request.argv[0], std::strerror(rc)));
  }
  ChildProcess child;
  child.pid_ = pid;
  child.stdin_fd_ = in.write;
  child.stdout_fd_ = out.read;
  child.stderr_fd_ = err.read;
  return child;
}

// Leaves the source without pid or descriptors and marked as reaped, so its destructor neither
// kills nor closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

// A child still unreaped is killed with its group and waited for, so no zombie stays behind;
// dropping the object therefore ends the program.
ChildProcess::~ChildProcess() {
  close_stdin();
  if (pid_ > 0 && !reaped_) {
    signal_group(SIGKILL);
    wait();
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

void ChildProcess::signal_group(int sig) const {
  // After reaping, the system may give the pid to another process, so no signal is sent then. The
  // negative pid addresses the whole group.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, sig);
}

// Blocks until the child has ended, starting over when a signal interrupts the wait. Call it only
// while the child is unreaped.
std::pair<int, int> ChildProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return decode_status(status);
}

std::optional<std::pair<int, int>> ChildProcess::try_wait() {
  if (reaped_) return std::nullopt;
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child still runs, which leaves it unreaped for a
  // later call.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  reaped_ = true;
  return decode_status(status);
}

std::expected<ProcessResult, std::string> run_process(const ProcessRequest& request) {
  // A child that exits before reading all its input must not take us down with SIGPIPE.
  static const bool sigpipe_ignored = (::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipe_ignored;
  auto started = ChildProcess::start(request, request.stdin_text ? ChildProcess::Pipes::all : ChildProcess::Pipes::output);
  if (!started) return std::unexpected(started.error());
  ChildProcess& child = *started;
  ProcessResult result;

  std::string_view to_write = request.stdin_text ? std::string_view(*request.stdin_text) : std::string_view();
  // A blocking write could hang on a full pipe while the child itself hangs on output that nobody
  // reads; non-blocking, the loop serves both directions.
  if (child.stdin_fd() >= 0) fcntl(child.stdin_fd(), F_SETFL, O_NONBLOCK);
  // Closing at once gives the child its end of file when there is nothing to send.
  if (to_write.empty()) child.close_stdin();

  // The deadline's clock starts now, or once the input is written whole.
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  if (!request.deadline_after_input || child.stdin_fd() < 0) clock_start = std::chrono::steady_clock::now();

  bool out_open = true, err_open = true;
  char buffer[65536];
  // Runs until both outputs have reached end of file and the input is closed. A grandchild that
  // inherited an output keeps it open even after the child has exited.
  while (out_open || err_open || child.stdin_fd() >= 0) {
    // Without a deadline, or before its clock has started, poll waits without limit.
    int timeout_ms = -1;
    if (request.deadline && clock_start) {
      auto left = *request.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - *clock_start);
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // poll takes an int; a far deadline is simply re-checked after each wake-up
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    pollfd fds[3];
    nfds_t n = 0;
    // Closed streams drop out of the array, so positions shift: with standard output closed, the
    // error stream sits at 0 and the input at 1.
    int out_index = -1, err_index = -1, in_index = -1;
    if (out_open) { out_index = static_cast<int>(n); fds[n++] = {child.stdout_fd(), POLLIN, 0}; }
    if (err_open) { err_index = static_cast<int>(n); fds[n++] = {child.stderr_fd(), POLLIN, 0}; }
    if (child.stdin_fd() >= 0) { in_index = static_cast<int>(n); fds[n++] = {child.stdin_fd(), POLLOUT, 0}; }
    const int ready = ::poll(fds, n, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.io_error = std::strerror(errno);
      break;
    }
    if (ready == 0) continue;  // deadline checked at the top
    // Reads once per round, at most 65536 bytes; poll reports what remains again. A hang-up also
    // leads to a read, since buffered bytes may remain and end of file shows only as a read of 0.
    auto drain = [&](int index, int fd, std::string& into, bool& open) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        open = false;
      } else if (errno != EINTR && errno != EAGAIN) {
        if (!result.io_error) result.io_error = std::strerror(errno);
        open = false;
      }
    };
    drain(out_index, child.stdout_fd(), result.stdout_text, out_open);
    drain(err_index, child.stderr_fd(), result.stderr_text, err_open);
    if (result.io_error) break;
    if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(child.stdin_fd(), to_write.data(), to_write.size());
      if (put > 0) {
        // A pipe may take only part: of 100000 bytes with 65536 accepted, 34464 wait for the next
        // round.
        to_write.remove_prefix(static_cast<std::size_t>(put));
      } else if (put == 0) {
        result.input_error = "keine Bytes angenommen";
      } else if (errno != EAGAIN && errno != EINTR) {
        // EPIPE means that the child closed its input early. Unless the request stops on input
        // errors, the loop goes on collecting output.
        result.input_closed_by_reader = errno == EPIPE;
        result.input_error = std::strerror(errno);
      }
      if (result.input_error || to_write.empty()) {
        child.close_stdin();
        // A failed input starts the deadline's clock as well, so the rest of the run is still
        // limited.
        if (!clock_start) clock_start = std::chrono::steady_clock::now();
      }
      if (result.input_error && request.stop_on_input_error) break;
    }
  }
  // Given up early (deadline, failed input or I/O): the group goes with it.
  if (result.timed_out || result.io_error || (result.input_error && request.stop_on_input_error))
    child.signal_group(SIGKILL);
  // Reached from each way out of the loop, so the child is reaped here; one ended by the kill
  // above shows code -1 and signal 9.
  auto [code, sig] = child.wait();
  result.exit_code = code;
  result.term_signal = sig;
  return result;
}

std::expected<void, std::string> spawn_detached(const ProcessRequest& request) {
  auto started = ChildProcess::start(request, ChildProcess::Pipes::none);
  if (!started) return std::unexpected(started.error());
  // The thread owns the child and reaps it. Without this wait, the destructor would kill the
  // program as soon as this function returned.
  std::thread([child = std::move(*started)]() mutable { child.wait(); }).detach();
  return {};
}

}  // namespace korvex::platform
