// Linked into every test program: before any test runs, the process is cut
// off from the user's own desktop services, so no test can read or change the
// real keyring. Tests that need a Secret Service start a private one
// (KeyringSession), which points the process at its own bus. Every outside
// service points at a closed local port, so what a test starts in-process
// (the setup hook's background tasks) never reaches the internet; tests that
// want a service give its fake's address explicitly.
#include <cstdlib>
#include <string>

#include "platform/service_urls.hpp"

namespace {

const bool isolated = [] {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvex-test-no-session-bus", 1);
  for (const auto& service : korvex::platform::service_table())
    ::setenv(std::string(service.seam).c_str(), "http://127.0.0.1:9", 1);
  return true;
}();

}  // namespace
