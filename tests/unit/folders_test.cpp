/*
 * Checks how app_data_dir picks the data folder: a given override first, then XDG_DATA_HOME if it
 * is an absolute path, then .local/share under HOME, and an error if none applies. The environment
 * is set before each call, as the answer depends on it.
 */
#include "platform/folders.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvex::platform {
namespace {

using test::ScopedEnv;

// Sets or clears an environment variable for one scope.
TEST(AppDataDir, FollowsXdgThenHomeThenFails) {
  struct Case {
    // nullptr stands for an unset variable, "" for one that is set but empty; both lead on to
    // HOME.
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;  // nullopt: error
  } cases[] = {
      {"/daten/xdg", "/home/t", "/daten/xdg/com.korvex.core.b"},
      {nullptr, "/home/t", "/home/t/.local/share/com.korvex.core.b"},
      {"", "/home/t", "/home/t/.local/share/com.korvex.core.b"},
      {"relativ/pfad", "/home/t", "/home/t/.local/share/com.korvex.core.b"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = app_data_dir(std::nullopt);
    if (c.expected) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "weder XDG_DATA_HOME noch HOME ist gesetzt");
    }
  }
}

TEST(AppDataDir, OverrideWins) {
  ScopedEnv xdg("XDG_DATA_HOME", "/daten/xdg");
  auto dir = app_data_dir(std::filesystem::path("/portable/daten"));
  ASSERT_TRUE(dir);
  // The override is taken as it stands: no application folder is appended.
  EXPECT_EQ(dir->string(), "/portable/daten");
}

}  // namespace
}  // namespace korvex::platform
