#pragma once
// `app_neustart`: fold the database log into the file, then start the program
// anew with the same arguments. In browser mode the new process serves the
// same port with the same token, so the open page keeps working.
#include <expected>
#include <string>
#include <vector>

namespace korvex {

class App;

// Runs the checkpoint (skipped silently on a poisoned lock) and asks the front
// end to restart; returns at once, the page gets no answer it uses.
void app_neustart(App& app);

namespace shell {

// Replaces this process by a fresh start of the same binary with `arguments`
// (argv without the program name). No descriptor of ours survives into the new
// program. Returns only when the start failed.
std::expected<void, std::string> reexec_self(const std::vector<std::string>& arguments);

}  // namespace shell
}  // namespace korvex
