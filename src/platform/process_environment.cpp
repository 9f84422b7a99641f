/*
 * Keeps a mutex-guarded list of the names set for this process and builds an environment copy that
 * leaves them out. Setting a variable records its name; the copy walks `environ` and skips the
 * recorded names.
 */
#include "platform/process_environment.hpp"

#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string_view>

extern char** environ;

namespace korvex::platform {

namespace {

std::mutex names_mutex;
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// The mutex covers the name list, not the environment: setenv runs before the lock is taken.
void set_for_this_process(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  std::lock_guard lock(names_mutex);
  if (std::find(own_names().begin(), own_names().end(), name) == own_names().end()) own_names().push_back(name);
}

std::vector<std::string> environment_for_new_process() {
  std::lock_guard lock(names_mutex);
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // An entry without "=" gives npos here, so its whole text counts as the name.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(own_names().begin(), own_names().end(), name) != own_names().end()) continue;
    out.emplace_back(entry);
  }
  return out;
}

}  // namespace korvex::platform
