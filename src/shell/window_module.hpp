#pragma once
// The desktop window (GTK and WebKitGTK) lives in a module of its own beside
// the program, opened only when the window is chosen: browser mode, --version
// and --help never load those libraries.
#include <expected>
#include <filesystem>
#include <string>

namespace korvex {
class App;
class Runtime;
}  // namespace korvex

namespace korvex::shell {

// The module's file name, next to the program.
inline constexpr const char* kWindowModuleFile = "korvex-core-window.so";

// The two entry points the module exports (C names, looked up by dlsym).
inline constexpr const char* kOpenDisplaySymbol = "korvex_window_open_display";
inline constexpr const char* kServeSymbol = "korvex_window_serve";
using OpenDisplayFn = bool (*)();
using ServeFn = int (*)(App&, Runtime&);

struct WindowModule {
  // Connects GTK to the display; false when it cannot be opened. Main thread, once.
  OpenDisplayFn open_display = nullptr;
  // Runs the window until its event loop ends; answers the exit code.
  ServeFn serve = nullptr;
};

// A display is named in the environment (DISPLAY or WAYLAND_DISPLAY).
bool display_named();

// The module beside the running program.
std::filesystem::path window_module_path();

// Opens the module at `path` (kept open for the life of the process), or
// says why it cannot be used.
std::expected<WindowModule, std::string> load_window_module(const std::filesystem::path& path = window_module_path());

}  // namespace korvex::shell
