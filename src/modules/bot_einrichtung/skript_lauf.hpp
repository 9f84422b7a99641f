#pragma once
// How the commands that act on installed bots reach the server: the one
// script runner by default; a test passes a wrapper around it.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "modules/ssh_eingebaut.hpp"

namespace korvex::bot_einrichtung {

using SkriptLauf = std::function<std::expected<ssh_eingebaut::ScriptOutput, std::string>(
    std::string_view script, std::uint64_t limit_seconds)>;

// `run_server_script` on the stored server.
inline SkriptLauf server_lauf(const App& app) {
  return [&app](std::string_view script, std::uint64_t limit_seconds) {
    return ssh_eingebaut::run_server_script(app, script, limit_seconds);
  };
}

}  // namespace korvex::bot_einrichtung
