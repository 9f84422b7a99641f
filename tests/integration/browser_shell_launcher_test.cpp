// Opening the page without the token on any command line: a recording
// xdg-open on PATH sees only the path of a private launcher file, and the
// address that file leads to sets the cookie and drops the token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "browser_shell_session.hpp"
#include "shell/launcher_file.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

constexpr auto read_text = test::read_file_text;

// An xdg-open that records its arguments, and the mode and text of the file it was given.
class RecordingOpener {
 public:
  explicit RecordingOpener(const TempDir& tmp) : bin_(tmp / "bin"), record_(tmp / "aufzeichnung") {
    fs::create_directories(bin_);
    fs::create_directories(record_);
    const auto script = bin_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "stat -c %a \"$1\" > \"$AUFZEICHNUNG/modus\"\n"
                             "cat \"$1\" > \"$AUFZEICHNUNG/inhalt\"\n"
                             "printf '%s\\n' \"$@\" > \"$AUFZEICHNUNG/argumente.neu\"\n"
                             "mv \"$AUFZEICHNUNG/argumente.neu\" \"$AUFZEICHNUNG/argumente\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"PATH", bin_.string() + ":" + std::getenv("PATH")}, {"AUFZEICHNUNG", record_.string()}};
  }
  // The recorded arguments, once xdg-open has run.
  std::string arguments() const {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (fs::exists(record_ / "argumente")) return read_text(record_ / "argumente");
      std::this_thread::sleep_for(20ms);
    }
    return "(xdg-open nie aufgerufen)";
  }
  std::string mode() const { return read_text(record_ / "modus"); }
  std::string content() const { return read_text(record_ / "inhalt"); }

 private:
  fs::path bin_, record_;
};

TEST(LauncherFile, TheOpenerSeesNoTokenAndThePageItOpensWorks) {
  TempDir tmp;
  RecordingOpener opener(tmp);
  const auto data = tmp / "daten";
  KorvexProcess process({.data_dir = data, .env = opener.env(), .open_page = true});
  const auto session = BrowserSession::of(process);
  ASSERT_EQ(session.token.size(), 64u) << "the printed address keeps the token";

  const auto launcher = data / shell::kLauncherFile;
  EXPECT_EQ(opener.arguments(), launcher.string() + "\n");
  EXPECT_EQ(opener.arguments().find(session.token), std::string::npos);
  EXPECT_EQ(opener.mode(), "600\n");
  const std::string address = "http://" + session.host() + "/?token=" + session.token;
  EXPECT_EQ(opener.content(), shell::launcher_page(address));

  // The address the launcher leads to: the cookie, then the page without the token.
  ASSERT_TRUE(fs::exists(launcher)) << "kept until the page has loaded";
  auto first = session.client().Get("/?token=" + session.token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  EXPECT_EQ(first->get_header_value("Set-Cookie"), "korvex_sitzung=" + session.token + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_FALSE(fs::exists(launcher)) << "gone once the first page has loaded";
  auto page = session.client().Get("/", {{"Cookie", session.cookie()}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(process.terminate(), 0);
}

TEST(LauncherFile, AnUnusedLauncherGoesAtExit) {
  TempDir tmp;
  RecordingOpener opener(tmp);
  const auto data = tmp / "daten";
  KorvexProcess process({.data_dir = data, .env = opener.env(), .open_page = true});
  BrowserSession::of(process);
  opener.arguments();
  EXPECT_TRUE(fs::exists(data / shell::kLauncherFile));
  EXPECT_EQ(process.terminate(), 0);
  EXPECT_FALSE(fs::exists(data / shell::kLauncherFile));
}

}  // namespace
}  // namespace korvex
