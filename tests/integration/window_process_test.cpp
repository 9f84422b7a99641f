// The real binary choosing its front end: the window on a private X server
// (title, size, minimum size seen by the X server, a screenshot, SIGTERM as
// the exit event), browser mode without a usable display.
#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include <regex>
#include <thread>

#include "platform/process.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_display.hpp"

namespace korvex {
namespace {

using test::KorvexProcess;
using test::TempDir;

constexpr const char* kReady = "Korvex·Core gestartet — Datenbank bereit";

std::string output_of(std::vector<std::string> argv) {
  auto result = platform::run_process({.argv = std::move(argv), .deadline = std::chrono::seconds(20)});
  return result && result->exit_code == 0 ? result->stdout_text : "";
}

// The id of the top-level window titled "Korvex·Core" with its size, e.g. {"0x20000e", "1280x800"}.
std::optional<std::pair<std::string, std::string>> korvex_window(const std::string& display) {
  const std::string tree = output_of({"xwininfo", "-display", display, "-root", "-tree"});
  static const std::regex line(R"re((0x[0-9a-f]+) "Korvex·Core": \([^)]*\)\s+(\d+x\d+)\+)re");
  for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it)
    if ((*it)[2] != "10x10") return std::pair{(*it)[1].str(), (*it)[2].str()};  // not GDK's hidden leader window
  return std::nullopt;
}

TEST(WindowProcess, OpensTheWindowAndEndsThroughTheExitEvent) {
  test::XvfbDisplay display;
  TempDir tmp;
  KorvexProcess p({.data_dir = tmp.path(),
                   .env = {{"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", ""}, {"NO_AT_BRIDGE", "1"}},
                   .browser = false});
  ASSERT_TRUE(p.wait_for_stderr(kReady)) << p.stderr_text();

  std::optional<std::pair<std::string, std::string>> window;
  for (int i = 0; i < 200 && !window; ++i) {
    window = korvex_window(display.name());
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(window) << output_of({"xwininfo", "-display", display.name(), "-root", "-tree"});
  EXPECT_EQ(window->second, "1280x800");
  // The window may be mapped before its size hints and role reach the X server: ask until all three are there.
  const auto all_hints = [](const std::string& h) {
    return h.find("program specified minimum size") != std::string::npos &&
           h.find("WM_CLASS(STRING)") != std::string::npos && h.find("WM_WINDOW_ROLE(STRING)") != std::string::npos;
  };
  std::string hints;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < deadline;) {
    hints = output_of({"xprop", "-display", display.name(), "-id", window->first, "WM_NORMAL_HINTS", "WM_CLASS",
                       "WM_WINDOW_ROLE"});
    if (all_hints(hints)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(hints.find("program specified minimum size: 1024 by 700"), std::string::npos) << hints;
  EXPECT_NE(hints.find(R"(WM_CLASS(STRING) = "korvex-core")"), std::string::npos) << hints;
  EXPECT_NE(hints.find(R"(WM_WINDOW_ROLE(STRING) = "main")"), std::string::npos) << hints;
  EXPECT_EQ(p.stdout_text(), "");  // no browser address: this is the window

  // A picture of the window for the eye, beside the test program.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto shot = std::filesystem::current_path() / "korvex-core-fenster.png";
  std::filesystem::remove(shot);
  ASSERT_TRUE(platform::run_process({.argv = {"import", "-display", display.name(), "-window", window->first,
                                              shot.string()},
                                     .deadline = std::chrono::seconds(20)}));
  EXPECT_EQ(output_of({"identify", "-format", "%wx%h", shot.string()}), "1280x800");
  std::cerr << "Bildschirmfoto: " << shot << '\n';

  // SIGTERM closes the window: the exit event folds the log into the file.
  {
    SQLite::Database other((tmp / "korvex-core.db").string(), SQLite::OPEN_READWRITE);
    other.exec("CREATE TABLE fremd(x); INSERT INTO fremd VALUES (randomblob(100000));");
  }
  ASSERT_GT(std::filesystem::file_size(tmp / "korvex-core.db-wal"), 0u);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_NE(p.stderr_text().find("Datenbank übertragen: "), std::string::npos) << p.stderr_text();
  EXPECT_EQ(std::filesystem::file_size(tmp / "korvex-core.db-wal"), 0u);
}

TEST(WindowProcess, WithoutAUsableDisplayBrowserModeServes) {
  struct Case {
    const char* display;
    bool warned;
  };
  for (const auto& c : {Case{"", false}, Case{":65000", true}}) {
    SCOPED_TRACE(c.display);
    TempDir tmp;
    KorvexProcess p({.data_dir = tmp.path(), .env = {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}}, .browser = false});
    auto address = p.wait_for_address();
    ASSERT_TRUE(address) << p.stderr_text();
    EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
    EXPECT_EQ(p.stderr_text().find("Anzeige nicht erreichbar: Korvex·Core läuft im Browser-Modus") != std::string::npos,
              c.warned)
        << p.stderr_text();
    EXPECT_EQ(p.terminate(), 0);
  }
}

}  // namespace
}  // namespace korvex
