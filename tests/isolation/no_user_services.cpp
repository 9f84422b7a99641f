// Linked into every test program: before any test runs, the process is cut
// off from the user's own desktop services, so no test can read or change the
// real keyring. Tests that need a Secret Service start a private one
// (KeyringSession), which points the process at its own bus.
#include <cstdlib>

namespace {

const bool isolated = [] {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvex-test-no-session-bus", 1);
  return true;
}();

}  // namespace
