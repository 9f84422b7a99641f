// The window module's entry points, found by the program with dlsym.
#include "shell/serve_front_end.hpp"
#include "shell/window_module.hpp"
#include "window/window_shell.hpp"

extern "C" {

__attribute__((visibility("default"))) bool korvex_window_open_display() { return korvex::shell::open_display(); }

__attribute__((visibility("default"))) int korvex_window_serve(korvex::App& app, korvex::Runtime& runtime) {
  return korvex::shell::serve_front_end<korvex::shell::WindowShell>(app, runtime);
}

}

// The signatures the program calls them with.
static_assert(std::is_same_v<decltype(&korvex_window_open_display), korvex::shell::OpenDisplayFn>);
static_assert(std::is_same_v<decltype(&korvex_window_serve), korvex::shell::ServeFn>);
