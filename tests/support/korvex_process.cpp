/*
 * Runs the program as a child process and drains its stdout and stderr on a reader thread into two
 * strings behind one mutex. The waiting methods sleep on a condition variable that this thread
 * signals after each round of reads, so callers do not touch the pipes. The end of the process and
 * the end of its output are separate events: wait_exit polls for the first, then join_reader waits
 * for the second.
 */
#include "support/korvex_process.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/service_urls.hpp"

namespace korvex::test {
namespace {

platform::ChildProcess start_child(const KorvexLaunch& launch) {
  platform::ProcessRequest request;
  request.argv = {launch.exe.empty() ? std::string(KORVEX_CORE_EXE) : launch.exe.string(), "--data-dir",
                  launch.data_dir.string()};
  // Both switches go in right behind the executable, so with the default flags the line reads: exe
  // --browser --no-open --data-dir DIR, then the extra arguments.
  if (!launch.open_page) request.argv.insert(request.argv.begin() + 1, "--no-open");
  if (launch.browser) request.argv.insert(request.argv.begin() + 1, "--browser");
  request.argv.insert(request.argv.end(), launch.extra_args.begin(), launch.extra_args.end());
  request.extra_env = {{"KORVEX_LOG_STYLE", "never"}};
  // Every outside service at a closed local port unless the test names a
  // fake: a started program (and the page it shows) never reaches the internet.
  for (const auto& service : platform::service_table())
    request.extra_env.emplace_back(std::string(service.seam), "http://127.0.0.1:9");
  // The test's entries come after the defaults, so a seam it names is listed twice, its own value
  // last.
  request.extra_env.insert(request.extra_env.end(), launch.env.begin(), launch.env.end());
  auto child = platform::ChildProcess::start(request, platform::ChildProcess::Pipes::output);
  if (!child) throw std::runtime_error(child.error());
  return std::move(*child);
}

}  // namespace

KorvexProcess::KorvexProcess(const KorvexLaunch& launch) : child_(start_child(launch)) {
  // Started in the body, when the mutex, the condition and the flags that pump() uses are already
  // built.
  reader_ = std::thread([this] { pump(); });
}

KorvexProcess::~KorvexProcess() {
  // Kill before joining: while the program lives it holds the pipes open, and the join would sit
  // out its whole grace time. After wait_exit the reader is already joined and join_reader returns
  // at once.
  child_.signal_group(SIGKILL);
  join_reader();
}

void KorvexProcess::join_reader() {
  if (!reader_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return closed_; });
  }
  // pump() looks at this flag on each round and its poll lasts at most 200 ms, so the join ends
  // soon even if the pipes stay open.
  abandon_ = true;
  reader_.join();
}

void KorvexProcess::pump() {
  bool out_open = true, err_open = true;
  char buf[8192];
  while ((out_open || err_open) && !abandon_) {
    // poll skips an entry whose descriptor is -1. Without that, a stream already at its end would
    // report POLLHUP on each round and the loop would spin until the other one closes.
    pollfd fds[2] = {{out_open ? child_.stdout_fd() : -1, POLLIN, 0}, {err_open ? child_.stderr_fd() : -1, POLLIN, 0}};
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      std::lock_guard lock(mutex_);
      if (n > 0)
        (i == 0 ? stdout_ : stderr_).append(buf, static_cast<std::size_t>(n));
      else
        (i == 0 ? out_open : err_open) = false;
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Set after an abandoned read too, so waiters wake instead of using up their time.
  closed_ = true;
  changed_.notify_all();
}

bool KorvexProcess::wait_for_stderr(std::string_view needle, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  // The wait also ends when the output closes, so a second search tells a hit from an end without
  // one.
  return changed_.wait_for(lock, within, [&] { return stderr_.find(needle) != std::string::npos || closed_; }) &&
         stderr_.find(needle) != std::string::npos;
}

std::optional<std::string> KorvexProcess::wait_for_address(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, within, [&] { return stdout_.find('\n') != std::string::npos || closed_; });
  auto nl = stdout_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  return stdout_.substr(0, nl);
}

int KorvexProcess::terminate() {
  ::kill(child_.pid(), SIGTERM);
  return wait_exit();
}

int KorvexProcess::wait_exit(std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (auto status = child_.try_wait()) {
      // Joined before returning, so that stderr_text() and stdout_text() hold the last output too,
      // unless the grace time ran out.
      join_reader();
      return status->first;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("korvex-core did not end in time");
}

std::string KorvexProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::string KorvexProcess::stdout_text() {
  std::lock_guard lock(mutex_);
  return stdout_;
}

}  // namespace korvex::test
