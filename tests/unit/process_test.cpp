#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
                        .deadline = 300ms});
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
