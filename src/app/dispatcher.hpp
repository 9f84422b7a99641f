#pragma once
#include "app/invocation.hpp"

namespace korvex {

class App;

// Finds the command by its exact name and hands it the invocation: true when
// the command took it (and will answer it exactly once), false for an unknown
// name (the front end then rejects with `command_not_found`).
bool invoke_handler(App& app, Invocation& invocation);

}  // namespace korvex
