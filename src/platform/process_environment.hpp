#pragma once
// Environment variables meant for this process alone: set before any thread
// starts, and left out of the environment a restart hands to the new process,
// which decides about them afresh.
#include <string>
#include <vector>

namespace korvex::platform {

// setenv, remembering the name; only before any thread exists.
void set_for_this_process(const std::string& name, const std::string& value);

// This process's environment ("NAME=value") without the variables set above.
std::vector<std::string> environment_for_new_process();

}  // namespace korvex::platform
