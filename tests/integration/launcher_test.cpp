// korvex-core answers its command line alone and hands every other start to
// the program beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/options.hpp"
#include "platform/process.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::TempDir;

// Puts the program's path in front as argv[0]. If the process cannot be run, the test is marked as
// failed and an empty result comes back, so the caller needs no check of its own.
platform::ProcessResult run(const std::filesystem::path& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe.string());
  auto r = platform::run_process({.argv = args, .deadline = std::chrono::seconds(20)});
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : platform::ProcessResult{};
}

TEST(Launcher, AnswersTheCommandLineWithoutTheProgramBesideIt) {
  TempDir tmp;
  // The launcher is copied alone into an empty directory, so whatever it answers here it answers
  // without the program.
  const auto exe = tmp / "korvex-core";
  std::filesystem::copy_file(KORVEX_CORE_EXE, exe);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  // Answers go to standard output with code 0, mistakes to standard error with code 2, and the
  // other stream stays empty. "--browser" is a valid start, yet the unknown option after it is
  // still caught.
  const Case cases[] = {
      {{"--version"}, 0, std::string(KORVEX_VERSION) + "\n", ""},
      {{"-V"}, 0, std::string(KORVEX_VERSION) + "\n", ""},
      {{"--help"}, 0, help_text(), ""},
      {{"--port", "x"}, 2, "", "korvex-core: --port: ungültiger Port \"x\"\n"},
      {{"--browser", "--bogus"}, 2, "", "korvex-core: Unbekannte Option \"--bogus\" (siehe --help)\n"},
      {{"--data-dir"}, 2, "", "korvex-core: --data-dir erwartet einen Wert\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto r = run(exe, c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(r.stderr_text, c.err);
  }
  // Any other start needs the program; without it the launcher says so.
  const auto r = run(exe, {"--browser", "--no-open", "--data-dir", (tmp / "daten").string()});
  // 127 is the code shells use for a command that was not found.
  EXPECT_EQ(r.exit_code, 127);
  EXPECT_NE(r.stderr_text.find((tmp / kAppProgramFile).string() + " nicht startbar: No such file or directory"),
            std::string::npos)
      << r.stderr_text;
  // The launcher must not create the data directory itself before it hands over.
  EXPECT_FALSE(std::filesystem::exists(tmp / "daten"));
}

TEST(Launcher, StartsTheProgramInItsOwnProcess) {
  TempDir data;
  test::KorvexProcess p({.data_dir = data.path()});
  ASSERT_TRUE(p.wait_for_address()) << p.stderr_text();
  // The same process id now runs the program beside the launcher.
  std::error_code ec;
  // On Linux this link names the file that the process is executing. Finding the program there
  // under the launcher's process id means it replaced the launcher and is not its child.
  const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid()) + "/exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  // The link holds a resolved path, so the build directory has to be resolved too before the two
  // can be compared.
  EXPECT_EQ(running, std::filesystem::canonical(std::filesystem::path(KORVEX_CORE_EXE).parent_path()) / kAppProgramFile);
  EXPECT_EQ(p.terminate(), 0);
}

}  // namespace
}  // namespace korvex
