#include "app/dispatcher.hpp"

#include <exception>
#include <utility>

#include "app/app.hpp"
#include "app/command_registrations.hpp"

namespace korvex {
namespace {

// Runs an entry and makes sure its call is answered even when the operation
// throws; the responder lets only the first answer through.
void run_entry(const CommandEntry& entry, App& app, Invocation& invocation) {
  try {
    entry.run(app, invocation);
  } catch (const std::exception& e) {
    invocation.responder.reject(e.what());
  } catch (...) {
    invocation.responder.reject("Unbekannter Fehler im Befehl " + invocation.command);
  }
}

}  // namespace

bool dispatch(const CommandRegistry& registry, App& app, Invocation& invocation) {
  const CommandEntry* entry = registry.find(invocation.command);
  if (entry == nullptr) return false;
  if (runs_on_caller(entry->row->mode)) {
    run_entry(*entry, app, invocation);
    return true;
  }
  // A task of its own; nothing awaits or cancels it, and argument failures
  // are answered from there too. The front end keeps its responder.
  app.runtime().spawn([entry, &app, call = Invocation{invocation.command, std::move(invocation.payload),
                                                      invocation.responder}]() mutable {
    run_entry(*entry, app, call);
  });
  return true;
}

bool invoke_handler(App& app, Invocation& invocation) { return dispatch(command_registry(), app, invocation); }

}  // namespace korvex
