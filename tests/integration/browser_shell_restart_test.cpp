// The restart hand-over file: only our own, private, fresh file is accepted,
// and it is gone after the new process has looked at it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/restart_handover.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using shell::Handover;
using shell::kHandoverFile;
using test::TempDir;

// The letter c is a lower-case hex digit, so 64 of them make a well-formed token. The token case
// below swaps one for "C", which keeps the length at 64 and changes only the case.
const std::string kToken(64, 'c');

// The mode is set with chmod after writing, because a mode given at creation would be reduced by
// the umask and 0644 or 0640 might not come out as asked.
void write_text(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  { std::ofstream(path) << text; }
  ::chmod(path.c_str(), mode);
}

// Puts the JSON together by hand, with long for the port, so that values outside the valid range
// such as 70000 can be written. The token is not escaped and must contain no quotes or
// backslashes.
std::string handover_json(long pid, long port, const std::string& token) {
  return R"({"pid":)" + std::to_string(pid) + R"(,"port":)" + std::to_string(port) + R"(,"token":")" + token + "\"}";
}

TEST(RestartHandover, OurFileIsTakenOnceWithPortAndToken) {
  TempDir tmp;
  ASSERT_TRUE(shell::write_handover(tmp.path(), Handover{.port = 41234, .token = kToken}));
  struct stat info {};
  ASSERT_EQ(::stat((tmp / kHandoverFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Taking the file also removes it, so the order of the checks counts: the first call returns the
  // values and the second finds nothing.
  auto taken = shell::take_handover(tmp.path());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->port, 41234);
  EXPECT_EQ(taken->token, kToken);
  EXPECT_FALSE(std::filesystem::exists(tmp / kHandoverFile));
  EXPECT_FALSE(shell::take_handover(tmp.path())) << "a second start finds nothing";
}

TEST(RestartHandover, AnythingElseIsIgnoredAndDeleted) {
  // take_handover runs in this same process, so a file with this pid counts as our own. Rows that
  // are about something else use it, which leaves one deviation for each of them.
  const long pid = ::getpid();
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
  };
  // The modes 0604 and 0640 test the bits for others and for the group separately; 0644 alone
  // would not show that both are looked at. Opening a FIFO for reading normally blocks until a
  // writer comes, so that row would hang if the file type were not considered.
  const std::vector<Case> cases = {
      {"another process's file", [&](auto& f) { write_text(f, handover_json(pid + 1, 41234, kToken), 0600); }},
      {"readable by others", [&](auto& f) { write_text(f, handover_json(pid, 41234, kToken), 0644); }},
      {"readable by others only", [&](auto& f) { write_text(f, handover_json(pid, 41234, kToken), 0604); }},
      {"readable by the group", [&](auto& f) { write_text(f, handover_json(pid, 41234, kToken), 0640); }},
      {"not JSON", [&](auto& f) { write_text(f, "pid=1", 0600); }},
      {"token not 64 hex digits", [&](auto& f) { write_text(f, handover_json(pid, 41234, "C" + kToken.substr(1)), 0600); }},
      {"port 0", [&](auto& f) { write_text(f, handover_json(pid, 0, kToken), 0600); }},
      {"port above 65535", [&](auto& f) { write_text(f, handover_json(pid, 70000, kToken), 0600); }},
      {"a FIFO", [&](auto& f) { ::mkfifo(f.c_str(), 0600); }},
      {"a hard link to another private file", [&](auto& f) {
         // Content, owner and mode are all acceptable here. What gives the file away is its second
         // name, that is, a link count of 2.
         write_text(f.parent_path() / "ziel", handover_json(pid, 41234, kToken), 0600);
         std::filesystem::create_hard_link(f.parent_path() / "ziel", f);
       }},
      {"a symbolic link", [&](auto& f) {
         write_text(f.parent_path() / "ziel", handover_json(pid, 41234, kToken), 0600);
         std::filesystem::create_symlink(f.parent_path() / "ziel", f);
       }},
  };
  for (const auto& c : cases) {
    // A new directory for each case, since the link cases both create a file named ziel and
    // leftovers would disturb the next row.
    TempDir tmp;
    const auto file = tmp / kHandoverFile;
    c.prepare(file);
    EXPECT_FALSE(shell::take_handover(tmp.path())) << c.what;
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent even though the link was still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << c.what << ": deleted";
  }
  TempDir tmp;
  EXPECT_FALSE(shell::take_handover(tmp.path())) << "no file at all";
}

}  // namespace
}  // namespace korvex
