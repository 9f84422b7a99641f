#pragma once
#include "app/invocation.hpp"

namespace korvex {

class App;
class CommandRegistry;

// Finds the command by its exact name and hands it the invocation: true when
// the command took it (and will answer it exactly once), false for an unknown
// name (the front end then rejects with `command_not_found`).
bool invoke_handler(App& app, Invocation& invocation);

// The same against a given registry: synchronous entries answer before it
// returns, asynchronous ones become a task on the worker pool. An accepted
// invocation's payload is moved away; its responder stays usable.
bool dispatch(const CommandRegistry& registry, App& app, Invocation& invocation);

}  // namespace korvex
