// The real binary choosing its front end: the window on a private X server
// (title, size, minimum size seen by the X server, a screenshot, SIGTERM as
// the exit event), browser mode without a usable display.
#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/options.hpp"
#include "platform/process.hpp"
#include "shell/window_module.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_display.hpp"

namespace korvex {
namespace {

using test::KorvexProcess;
using test::TempDir;


// The libraries only the desktop window needs.
constexpr const char* kWindowLibraries[] = {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so",
                                            "libjavascriptcoregtk-4.1.so"};

// The window libraries among the text (a process's maps, the loader's trace).
std::vector<std::string> window_libraries_in(const std::string& text) {
  std::vector<std::string> found;
  for (const char* library : kWindowLibraries)
    if (text.find(library) != std::string::npos) found.emplace_back(library);
  return found;
}

std::string maps_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();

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
  // The window module brought its libraries along.
  EXPECT_EQ(window_libraries_in(maps_of(p.pid())).size(), std::size(kWindowLibraries));

  // A picture of the window for the eye, beside the test program: taken again
  // until the page has drawn more than a plain background.
  const auto shot = std::filesystem::current_path() / "korvex-core-fenster.png";
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
    std::filesystem::remove(shot);
    ASSERT_TRUE(platform::run_process({.argv = {"import", "-display", display.name(), "-window", window->first,
                                                shot.string()},
                                       .deadline = std::chrono::seconds(20)}));
    const std::string colours = output_of({"identify", "-format", "%k", shot.string()});
    if ((!colours.empty() && std::stoi(colours) > 16) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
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

TEST(WindowProcess, BrowserModeNeverLoadsTheWindowLibraries) {
  // A display is named, but --browser chooses browser mode.
  TempDir tmp;
  KorvexProcess p({.data_dir = tmp.path(), .env = {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}}});
  ASSERT_TRUE(p.wait_for_address()) << p.stderr_text();
  const std::string maps = maps_of(p.pid());
  ASSERT_NE(maps.find("libsqlite3.so"), std::string::npos) << maps;  // the maps were read
  EXPECT_EQ(window_libraries_in(maps), std::vector<std::string>{}) << maps;
  EXPECT_EQ(maps.find(shell::kWindowModuleFile), std::string::npos);
  EXPECT_EQ(p.terminate(), 0);

  // --version and --help end before the maps could be read: the loader's trace lists what they opened.
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    auto traced = platform::run_process({.argv = {KORVEX_CORE_EXE, option},
                                         .deadline = std::chrono::seconds(20),
                                         .extra_env = {{"LD_DEBUG", "files"}, {"DISPLAY", ":65000"}}});
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->exit_code, 0);
    ASSERT_NE(traced->stderr_text.find("libc.so"), std::string::npos) << traced->stderr_text;  // the trace was read
    EXPECT_EQ(window_libraries_in(traced->stderr_text), std::vector<std::string>{});
    // They answer before the core's libraries are loaded at all.
    for (const char* core : {"libsqlite3.so", "libssl.so", "libicuuc.so", "libspdlog.so", "libcurl.so"})
      EXPECT_EQ(traced->stderr_text.find(core), std::string::npos) << core << '\n' << traced->stderr_text;
  }
}

TEST(WindowProcess, WithoutAUsableWindowModuleBrowserModeServes) {
  // The program alone in a folder: no module beside it; then a file that is no module.
  TempDir tmp;
  const auto exe = tmp / "bin" / "korvex-core";
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::copy_file(KORVEX_CORE_EXE, exe);
  const auto program = std::filesystem::path(KORVEX_CORE_EXE).parent_path() / kAppProgramFile;
  std::filesystem::copy_file(program, exe.parent_path() / kAppProgramFile);
  for (const bool broken_module : {false, true}) {
    SCOPED_TRACE(broken_module ? "unbrauchbares Modul" : "kein Modul");
    if (broken_module) std::ofstream(exe.parent_path() / shell::kWindowModuleFile) << "kein Modul";
    TempDir data;
    KorvexProcess p({.data_dir = data.path(),
                     .env = {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}},
                     .browser = false,
                     .exe = exe});
    auto address = p.wait_for_address();
    ASSERT_TRUE(address) << p.stderr_text();
    EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
    const std::string log = p.stderr_text();
    EXPECT_NE(log.find("Fenstermodul nicht ladbar ("), std::string::npos) << log;
    EXPECT_NE(log.find("): Korvex·Core läuft im Browser-Modus"), std::string::npos) << log;
    EXPECT_NE(log.find(shell::kWindowModuleFile), std::string::npos) << log;  // says which file
    EXPECT_EQ(log.find("Anzeige nicht erreichbar"), std::string::npos) << log;
    EXPECT_EQ(window_libraries_in(maps_of(p.pid())), std::vector<std::string>{});
    EXPECT_EQ(p.terminate(), 0);
  }
}

}  // namespace
}  // namespace korvex
