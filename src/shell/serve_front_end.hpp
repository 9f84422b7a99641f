#pragma once
// Runs one front end until its event loop ends; shared by browser mode and
// the window module, so both answer SIGINT/SIGTERM the same way.
#include <boost/asio/signal_set.hpp>

#include <csignal>

#include "app/app.hpp"
#include "app/command_registrations.hpp"
#include "app/runtime.hpp"

namespace korvex::shell {

// Answers the exit code of the front end's run.
template <class Shell>
int serve_front_end(App& app, Runtime& runtime) {
  Shell shell(app);
  // The invoke handler's bindings, built and self-checked before the first call.
  (void)command_registry();

  // SIGTERM and SIGINT are the shell's exit request.
  asio::signal_set stop_signals(runtime.timers(), SIGINT, SIGTERM);
  stop_signals.async_wait([&shell](const boost::system::error_code& ec, int) {
    if (!ec) shell.request_exit();
  });
  return shell.run();
}

}  // namespace korvex::shell
