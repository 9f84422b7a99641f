/*
 * Finds the window module beside the executable and resolves its entry points, so the caller gets
 * either a complete WindowModule or an error text.
 */
#include "shell/window_module.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace korvex::shell {

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

std::filesystem::path window_module_path() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the result is the bare file name.
  return (ec ? std::filesystem::path() : exe.parent_path()) / kWindowModuleFile;
}

std::expected<WindowModule, std::string> load_window_module(const std::filesystem::path& path) {
  // RTLD_NOW: a module that does not fit this program fails here, not mid-run.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Fetched before any other dl call, which could replace the message.
    const char* why = ::dlerror();
    return std::unexpected(why ? why : path.string());
  }
  WindowModule module;
  module.open_display = reinterpret_cast<OpenDisplayFn>(::dlsym(handle, kOpenDisplaySymbol));
  module.serve = reinterpret_cast<ServeFn>(::dlsym(handle, kServeSymbol));
  if (!module.open_display || !module.serve) {
    ::dlclose(handle);
    return std::unexpected(path.string() + ": Einstiegspunkte fehlen");
  }
  // The handle stays open because both pointers lead into the module.
  return module;
}

}  // namespace korvex::shell
