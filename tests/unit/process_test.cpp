/*
 * Starts real child processes and checks what the runner promises about them. run_process feeds
 * standard input, collects both outputs and reports how the child ended: by exit code, by signal,
 * at the deadline or through a failed input. A program that cannot be started comes back as an
 * error text. The last two tests look at the descriptors a child inherits, for run_process and for
 * spawn_detached.
 */
#include "platform/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace korvex::platform {
namespace {

using namespace std::chrono_literals;

// The first 300000 bytes of standard output are the filler, so substr starts at the echoed line.
// That line shows that the input arrived and that the variable's value, with its semicolon and
// dollar sign, was passed on literally.
TEST(RunProcess, CollectsBothStreamsExitCodeAndFeedsStdin) {
  // Large enough on both streams to deadlock a runner that reads them one after the other.
  auto r = run_process({.argv = {"bash", "-c", "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; "
                                               "read -r line; echo \"got:$line:$ARG\"; exit 7"},
                        .stdin_text = std::string("hallo welt\n"),
                        .extra_env = {{"ARG", "mit leerzeichen; und $zeichen"}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_EQ(r->stderr_text.size(), 300000u);
  EXPECT_EQ(r->stdout_text.substr(300000), "got:hallo welt:mit leerzeichen; und $zeichen\n");
  EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, ArgumentsAreNotInterpretedByAShell) {
  auto r = run_process({.argv = {"printf", "%s|", "a b", "$(echo x)", "'; rm -rf /'"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "a b|$(echo x)|'; rm -rf /'|");
}

// The shell starts a grandchild, notes its pid and waits. Killing just the shell would leave the
// sleep running for a minute.
TEST(RunProcess, DeadlineKillsTheWholeGroup) {
  test::TempDir tmp;
  const auto marker = tmp / "enkel.pid";
  auto r = run_process({.argv = {"bash", "-c", "sleep 60 & echo $! > " + marker.string() + "; wait"},
                        .deadline = 2s});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->term_signal, SIGKILL);
  pid_t grandchild = 0;
  std::ifstream(marker) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild was in the same group and got the kill as well.
  bool gone = false;
  // Polls for up to two seconds, 100 times 20 ms. A zombie counts as gone: it is dead, but keeps
  // its /proc entry until its parent collects it.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, comm, state;
    gone = !(stat >> pid >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

TEST(RunProcess, UnknownProgramIsATextNotACrash) {
  auto r = run_process({.argv = {"gibt-es-nicht-korvex"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("gibt-es-nicht-korvex konnte nicht gestartet werden"), std::string::npos);
  // An empty argument list names no program and is refused as well.
  EXPECT_FALSE(run_process({}));
}

// One MiB is more than a pipe normally holds, so writing fails once the child has exited.
// Unhandled, SIGPIPE would end the test process itself.
TEST(RunProcess, ChildThatIgnoresItsInputDoesNotHurtUs) {
  auto r = run_process({.argv = {"true"}, .stdin_text = std::string(1 << 20, 'x')});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
}

}  // namespace
}  // namespace korvex::platform

namespace korvex::platform {
namespace {

using namespace std::chrono_literals;

// With the deadline counted from the start, 400 ms run out during the 600 ms sleep. Counted after
// the input, the time begins once wc has drained enough of the pipe for the last byte to be
// written, which leaves 400 ms for the count of 2097152.
TEST(RunProcess, DeadlineAfterInputStartsOnceTheInputIsWritten) {
  // The child reads nothing for 600 ms; 2 MB cannot sit in the pipe meanwhile.
  struct Case {
    bool after_input;
    bool expect_timeout;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    auto r = run_process({.argv = {"bash", "-c", "sleep 0.6; wc -c"},
                          .stdin_text = std::string(2 << 20, 'x'),
                          .deadline = 400ms,
                          .deadline_after_input = c.after_input});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timed_out, c.expect_timeout) << "after_input=" << c.after_input;
    if (!c.expect_timeout) {
      EXPECT_EQ(r->stdout_text, std::to_string(2 << 20) + "\n");
    }
  }
}

// Four MiB cannot vanish into the pipe's buffer, so the write is bound to meet the closed end and
// return EPIPE. The SIGKILL then comes from the input error, not from the 30 s deadline, which is
// why timed_out stays false.
TEST(RunProcess, FailedInputEndsTheRunWhenAsked) {
  // The child closes its input at once and would then sleep for a minute.
  auto r = run_process({.argv = {"bash", "-c", "exec 0<&-; sleep 60"},
                        .stdin_text = std::string(4 << 20, 'x'),
                        .deadline = 30s,
                        .stop_on_input_error = true});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->input_error);
  EXPECT_EQ(*r->input_error, std::strerror(EPIPE));
  EXPECT_EQ(r->term_signal, SIGKILL);
  EXPECT_FALSE(r->timed_out);
}

// Without this option the error text carries the program name and a German lead-in, as the
// unknown-program test shows; here it is the bare system text.
TEST(RunProcess, PlainStartErrorLeavesTheLeadInToTheCaller) {
  auto r = run_process({.argv = {"gibt-es-nicht-korvex"}, .start_error_plain = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::strerror(ENOENT));
}

// What the shell that runs it holds open, one link target a line.
constexpr const char* kOwnDescriptors = "for f in /proc/$$/fd/*; do readlink \"$f\"; done";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A listening socket and a file opened the way a library might: without close-on-exec.
struct InheritableDescriptors {
  // The port is left at 0, so the system picks a free one. The fcntl check makes sure the socket
  // really is inheritable; otherwise the tests would pass without proving anything.
  explicit InheritableDescriptors(const std::filesystem::path& file_path) : path(file_path) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    file = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(file, 0);
    EXPECT_EQ(::fcntl(listener, F_GETFD) & FD_CLOEXEC, 0);
  }
  ~InheritableDescriptors() {
    ::close(listener);
    ::close(file);
  }
  // None of them, nor any other socket, among a child's descriptors.
  void expect_none_in(const std::vector<std::string>& targets) const {
    // In /proc a socket's link target begins with "socket:", so this catches inherited sockets
    // without knowing their numbers.
    for (const auto& target : targets) {
      EXPECT_EQ(target.find("socket:"), std::string::npos) << target;
      EXPECT_NE(target, path.string());
    }
  }
  std::filesystem::path path;
  int listener = -1, file = -1;
};

TEST(ProcessDescriptors, ARunChildHoldsItsThreeStreamsAndNothingElseOfOurs) {
  test::TempDir tmp;
  InheritableDescriptors ours(tmp / "offen");
  auto result = run_process({.argv = {"/bin/sh", "-c", kOwnDescriptors}});
  ASSERT_TRUE(result) << result.error();
  const auto targets = lines_of(result->stdout_text);
  EXPECT_EQ(targets.size(), 3u) << result->stdout_text;
  ours.expect_none_in(targets);
}

// A detached child returns no output, so it leaves its list in a file and the test waits for that.
// "sh" fills $0, which makes the path $1. The count is a lower bound because the redirection can
// leave the shell holding a saved descriptor besides its three streams.
TEST(ProcessDescriptors, ADetachedChildHoldsNothingOfOurs) {
  test::TempDir tmp;
  InheritableDescriptors ours(tmp / "offen");
  const auto list = tmp / "liste";
  // Written aside and renamed, so a whole list is read.
  const std::string script = std::string("{ ") + kOwnDescriptors + "; } > \"$1.neu\"; mv \"$1.neu\" \"$1\"";
  ASSERT_TRUE(spawn_detached({.argv = {"/bin/sh", "-c", script, "sh", list.string()}}));
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(list); }));
  std::ifstream in(list);
  std::stringstream text;
  text << in.rdbuf();
  const auto targets = lines_of(text.str());
  EXPECT_GE(targets.size(), 3u) << text.str();
  ours.expect_none_in(targets);
}

}  // namespace
}  // namespace korvex::platform
