// The local Claude tool: where it is searched, and the status report from
// stand-in `claude` scripts found through a temporary environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "api/claude/claude_cli.hpp"
#include "modules/setup/claude_cli_status.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Shell scripts named `claude` stand in for the real tool, and the tests compare which of them is
// found and what status report comes of running it. A test writes scripts with tool(), fills `env`
// and possibly auth.json, then asks find_claude_cli for the path or status() for the report. The
// search reads its variables through the lookup in settings(), not from the real environment. That
// lookup copies `env`, so a change counts from the next settings() call on.
class ClaudeCli : public ::testing::Test {
 protected:
  // A stand-in tool at `folder`/`name` running `body` under /bin/sh.
  fs::path tool(const fs::path& folder, const std::string& body, const std::string& name = "claude") {
    fs::create_directories(folder);
    const auto path = folder / name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run; Linux refuses to execute a file still open for writing. An existing script
    // is overwritten, which lets the case tables reuse one path.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  api::ClaudeCliSettings settings() const {
    api::ClaudeCliSettings s;
    s.env = [env = env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      // A name not in the map counts as unset, which is not the same as set to an empty text.
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.limit = limit;
    return s;
  }
  void set_cli_path(const std::string& path) {
    // Replaces the whole auth.json in the app's data folder; the path chosen there comes before
    // the other places.
    std::ofstream(app.dir / "auth.json") << nlohmann::json{{"claude_cli_path", path}}.dump();
  }
  // The ordered JSON keeps the members in a fixed order, so the tests can compare the dump as
  // plain text.
  nlohmann::ordered_json status() { return nlohmann::ordered_json(setup::get_claude_cli_status(app.app, settings())); }

  test::TestApp app;
  test::TempDir tools;
  std::map<std::string, std::string> env;
  std::chrono::milliseconds limit{10'000};
};

// The order is the chosen path, .local/bin and .claude/local under HOME, bin under
// NPM_CONFIG_PREFIX, then PATH. All five places hold a tool at first; each step takes away the
// current winner, so the next place must show up.
TEST_F(ClaudeCli, SearchOrder) {
  const auto home = tools / "home";
  const auto npm = tools / "npm";
  const auto bin = tools / "bin";
  const auto chosen = tool(tools / "chosen", "exit 0");
  const auto local_bin = tool(home / ".local/bin", "exit 0");
  const auto claude_local = tool(home / ".claude/local", "exit 0");
  const auto npm_bin = tool(npm / "bin", "exit 0");
  const auto on_path = tool(bin, "exit 0");
  // The first PATH entry does not exist and must not end the walk through the list.
  env = {{"HOME", home.string()}, {"NPM_CONFIG_PREFIX", npm.string()}, {"PATH", "/nirgends:" + bin.string()}};

  set_cli_path(chosen.string());
  EXPECT_EQ(api::find_claude_cli(app.app, settings()), chosen);
  // A chosen path that does not exist: the search goes on.
  test::TestApp other;
  std::ofstream(other.dir / "auth.json") << R"({"claude_cli_path": "/nirgends/claude"})";
  EXPECT_EQ(api::find_claude_cli(other.app, settings()), local_bin);
  fs::remove(local_bin);
  EXPECT_EQ(api::find_claude_cli(other.app, settings()), claude_local);
  env.erase("HOME");  // unset: its places are skipped
  EXPECT_EQ(api::find_claude_cli(other.app, settings()), npm_bin);
  env.erase("NPM_CONFIG_PREFIX");
  EXPECT_EQ(api::find_claude_cli(other.app, settings()), on_path);
  env.erase("PATH");
  EXPECT_EQ(api::find_claude_cli(other.app, settings()), std::nullopt);
}

TEST_F(ClaudeCli, EmptyAndRelativePathEntriesAreSkipped) {
  const auto folder = tools / "relativ";
  tool(folder, "exit 0");
  const auto relative = fs::relative(folder, fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  // Proves that the relative path does lead to a tool from the working folder, so the empty result
  // below comes from skipping the entry and not from a missing file.
  ASSERT_TRUE(fs::exists(relative / "claude"));
  // Splits into two empty entries, the relative folder and another empty one. In a shell an empty
  // entry would mean the working folder.
  env = {{"PATH", "::" + relative.string() + ":"}};
  EXPECT_EQ(api::find_claude_cli(app.app, settings()), std::nullopt);
  // Both entries name the same folder; the result must carry the absolute spelling.
  env = {{"PATH", relative.string() + ":" + folder.string()}};
  EXPECT_EQ(api::find_claude_cli(app.app, settings()), folder / "claude");
}

TEST_F(ClaudeCli, StatusReports) {
  struct Case {
    std::string name;
    std::string script;
    std::string answer;
  };
  // The tool is run twice, first with --version and then for the login status. This opens the
  // branch for the first run; each script closes it with `fi`, and what follows answers the
  // second.
  const std::string version = R"(if [ "$1" = "--version" ]; then )";
  // The two runs are judged differently. A failing version query means not installed, whatever the
  // status would say, while the exit code of the status query is ignored. `loggedIn` counts only
  // as a real boolean, an empty `authMethod` is kept and a missing one becomes "none". In the last
  // case `cat` ends at once on the null device, so the version is just what `pwd` prints.
  const std::vector<Case> cases = {
      {"logged in", version + R"(echo " 2.1.0 (Claude Code) "; exit 0; fi
echo '{"loggedIn": true, "authMethod": "claude.ai"}')",
       R"j({"installed":true,"logged_in":true,"method":"claude.ai","version":"2.1.0 (Claude Code)"})j"},
      {"a version with exit code 1", version + R"(echo 2.1.0; exit 1; fi
echo '{"loggedIn": true}')",
       R"({"installed":false,"logged_in":false,"method":"none","version":null})"},
      {"status JSON with exit code 1 still counts", version + R"(echo 2.1.0; exit 0; fi
echo '{"loggedIn": true, "authMethod": "api_key"}'; exit 1)",
       R"({"installed":true,"logged_in":true,"method":"api_key","version":"2.1.0"})"},
      {"loggedIn as text", version + R"(echo 2; exit 0; fi
echo '{"loggedIn": "true", "authMethod": ""}')",
       R"({"installed":true,"logged_in":false,"method":"","version":"2"})"},
      {"no authMethod", version + R"(echo 2; exit 0; fi
echo '{"loggedIn": false}')",
       R"({"installed":true,"logged_in":false,"method":"none","version":"2"})"},
      {"no JSON", version + R"(echo 2; exit 0; fi
echo 'Not logged in. Run claude login.')",
       R"({"installed":true,"logged_in":false,"method":"none","version":"2"})"},
      {"an empty version stays empty", version + R"(exit 0; fi
echo '{}')",
       R"({"installed":true,"logged_in":false,"method":"none","version":""})"},
      {"stdin is the null device, the data folder the working folder", version + R"(cat; pwd; exit 0; fi
echo '{}')",
       R"({"installed":true,"logged_in":false,"method":"none","version":")" + app.dir.path().string() + R"("})"},
  };
  env = {{"PATH", (tools / "bin").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool(tools / "bin", c.script);
    EXPECT_EQ(status().dump(), c.answer);
  }
}

TEST_F(ClaudeCli, NotFoundOrNotStartable) {
  const std::string absent = R"({"installed":false,"logged_in":false,"method":"none","version":null})";
  // This folder is not created, and HOME and the npm prefix are unset, so no place is left to
  // search.
  env = {{"PATH", (tools / "leer").string()}};
  EXPECT_EQ(status().dump(), absent);
  // A folder counts as found but cannot be started.
  fs::create_directories(tools / "ordner");
  test::TestApp chosen;
  std::ofstream(chosen.dir / "auth.json") << nlohmann::json{{"claude_cli_path", (tools / "ordner").string()}}.dump();
  // The search only asks whether the path exists; that it cannot be run shows when the status
  // query tries to start it.
  EXPECT_EQ(api::find_claude_cli(chosen.app, settings()), tools / "ordner");
  EXPECT_EQ(nlohmann::ordered_json(setup::get_claude_cli_status(chosen.app, settings())).dump(), absent);
}

// The state of a process ("Z" for a zombie), "" once it is gone.
std::string process_state(const std::string& pid) {
  // The line reads like "123 (sleep) S 1 ...", with the state right after the program name.
  const auto stat = test::read_file_text("/proc/" + pid + "/stat");
  if (stat.empty()) return "";
  // Searched from the end, because the name in parentheses may itself contain spaces or a closing
  // one. Two characters on, past ") ", stands the state.
  return stat.substr(stat.rfind(')') + 2, 1);
}

// Each script starts a background sleep, notes the ids of that sleep and of its own shell, and
// waits. Killing only the shell would leave the sleep running, so both ids are checked.
TEST_F(ClaudeCli, ARunPastTheLimitIsKilled) {
  // Room for a quick `--version` to start on a busy machine; the hanging
  // runs still end at the limit, long before their sleep.
  limit = 3s;
  const auto pids = tools / "pids";
  env = {{"PATH", (tools / "bin").string()}};
  struct Case {
    std::string name;
    std::string script;
    std::string answer;
  };
  // Where the hang occurs decides the report: without a version the tool counts as not installed,
  // while a version already read is kept and only the login falls back to "none".
  const std::vector<Case> cases = {
      {"the version query hangs", "sleep 60 & echo $! >> " + pids.string() + "; echo $$ >> " + pids.string() + "; wait",
       R"({"installed":false,"logged_in":false,"method":"none","version":null})"},
      {"the status query hangs",
       R"(if [ "$1" = "--version" ]; then echo 3.0; exit 0; fi
sleep 60 & echo $! >> )" + pids.string() + "; echo $$ >> " + pids.string() + "; wait",
       R"({"installed":true,"logged_in":false,"method":"none","version":"3.0"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts append to this file, so the ids of the previous case would be counted again.
    fs::remove(pids);
    tool(tools / "bin", c.script);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(status().dump(), c.answer);
    // Far above the 3 s limit for a slow machine, yet well below the 60 s the sleep would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    std::ifstream list(pids);
    std::string pid;
    int seen = 0;
    while (list >> pid) {
      ++seen;
      // The group was killed; an orphan may linger as a zombie until reaped.
      EXPECT_TRUE(test::eventually([&] {
        const auto state = process_state(pid);
        return state.empty() || state == "Z";
      })) << pid << " still " << process_state(pid);
    }
    // Guards against an empty list, with which the loop would check nothing. In the first case it
    // also shows that no status query follows a hanging version query, as a second run would add
    // two more ids.
    EXPECT_EQ(seen, 2);
  }
}

}  // namespace
}  // namespace korvex
