#pragma once
// The setup hook and the exit event: what happens when the front end reports
// ready, and when its event loop ends.
#include <expected>
#include <string>

namespace korvex {

class App;

// Runs once, before any command is served: opens the database, registers
// `AppState`, writes the start entry, moves old store keys, starts the
// background tasks. A failure text ends the process.
std::expected<void, std::string> setup_app(App& app);

// The exit event: folds the write-ahead log into the database file.
void on_exit_event(App& app);

// The checkpoint `app_neustart` runs before the restart: silent on a poisoned lock.
void checkpoint_before_restart(App& app);

}  // namespace korvex
