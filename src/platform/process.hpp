#pragma once
// Starting programs without a shell: an argument vector, optional standard
// input, both output streams read at the same time, a deadline that kills the
// whole process group, and no child left behind when a run is abandoned.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvex::platform {

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH unless it holds a "/"
  std::optional<std::string> stdin_text;  // written whole, then closed; none: /dev/null
  std::optional<std::chrono::milliseconds> deadline;  // from the start; kills the group when passed
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to (or replacing in) our environment
  std::optional<std::filesystem::path> working_dir;
  // The deadline counts from the moment standard input was written whole,
  // not from the start (a large input is sent as fast as the child reads).
  bool deadline_after_input = false;
  // A failed write of standard input ends the run: the group is killed.
  bool stop_on_input_error = false;
  // A start failure answers the system's text alone; the caller adds its own lead-in.
  bool start_error_plain = false;
};

struct ProcessResult {
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = -1;      // -1 when ended by a signal
  int term_signal = 0;     // the signal that ended it, 0 otherwise
  bool timed_out = false;  // the deadline passed and the group was killed
  std::optional<std::string> input_error;  // writing standard input failed (system's text)
  bool input_closed_by_reader = false;     // it failed because the child had closed its end
  std::optional<std::string> io_error;     // waiting for or reading the output failed (system's text)
};

// A started child in a process group of its own. The destructor kills the
// group and reaps the child unless `wait` already did.
class ChildProcess {
 public:
  enum class Pipes { none, output, all };  // none: /dev/null; output: stdout+stderr; all: stdin too

  static std::expected<ChildProcess, std::string> start(const ProcessRequest& request, Pipes pipes);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  void close_stdin();

  // Sends `sig` to the whole process group.
  void signal_group(int sig) const;
  // Waits for the child; answers (exit code, terminating signal).
  std::pair<int, int> wait();
  // Without blocking: the (exit code, signal) once the child has ended.
  std::optional<std::pair<int, int>> try_wait();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  bool reaped_ = false;
};

// Runs to the end (or the deadline) and collects both outputs. Fails with a
// text only when the program cannot be started.
std::expected<ProcessResult, std::string> run_process(const ProcessRequest& request);

// Starts a program and does not wait for it (a reaper thread collects it).
std::expected<void, std::string> spawn_detached(const ProcessRequest& request);

}  // namespace korvex::platform
