#pragma once
// Starts the real `korvex-core` binary in browser mode on a data folder and
// follows what it prints.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>

#include "platform/process.hpp"

namespace korvex::test {

// What korvex-core prints once its database is ready.
inline constexpr std::string_view kBereit = "Korvex·Core gestartet — Datenbank bereit";

struct KorvexLaunch {
  std::filesystem::path data_dir;
  std::vector<std::string> extra_args;
  std::vector<std::pair<std::string, std::string>> env;  // e.g. {"SPDLOG_LEVEL", "warn"}
  bool browser = true;
  bool open_page = false;  // true: without --no-open, the program opens its page itself  // false: the front end is chosen as for the user (window where a display is named)
  std::filesystem::path exe;  // empty: the korvex-core of this build
};

class KorvexProcess {
 public:
  explicit KorvexProcess(const KorvexLaunch& launch);
  ~KorvexProcess();
  KorvexProcess(const KorvexProcess&) = delete;
  KorvexProcess& operator=(const KorvexProcess&) = delete;

  // Waits until stderr holds `needle` (true) or the time is up (false). The
  // limits only guard against a hang: the window's start on a loaded machine
  // was seen to take over 20 s.
  bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds within = std::chrono::seconds(60));
  // The tokenised address printed on stdout, once printed.
  std::optional<std::string> wait_for_address(std::chrono::milliseconds within = std::chrono::seconds(60));
  // Sends SIGTERM and waits for the exit code (-1 when killed by a signal).
  int terminate();
  // SIGKILL to the program's group, unless it has already been reaped (its
  // pid may belong to someone else by then).
  void kill_now() { child_.signal_group(SIGKILL); }
  // Waits for the process to end on its own.
  int wait_exit(std::chrono::milliseconds within = std::chrono::seconds(20));

  std::string stderr_text();
  std::string stdout_text();
  pid_t pid() const { return child_.pid(); }

 private:
  void pump();
  // Joins the reader once both pipes are closed, or after a grace time: the
  // web view's helper processes inherit the pipes and may outlive the program.
  void join_reader();
  platform::ChildProcess child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_, stderr_;
  bool closed_ = false;
  std::atomic<bool> abandon_{false};
  std::thread reader_;
};

}  // namespace korvex::test
