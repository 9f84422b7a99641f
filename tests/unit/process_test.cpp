#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace korvex::platform {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_FALSE(run_process({}));
}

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

TEST(RunProcess, PlainStartErrorLeavesTheLeadInToTheCaller) {
  auto r = run_process({.argv = {"gibt-es-nicht-korvex"}, .start_error_plain = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace korvex::platform
