#pragma once
// Browser mode: the page served from memory over HTTP on 127.0.0.1, for
// machines without a display and for the page tests. Every request must carry
// the per-run token, first in the address, then as a cookie.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace korvex {
class App;
}

namespace korvex::shell {

class BrowserShell {
 public:
  explicit BrowserShell(App& app);
  BrowserShell(const BrowserShell&) = delete;
  BrowserShell& operator=(const BrowserShell&) = delete;

  // Binds, runs the setup hook (a failure ends the run with its text), prints
  // the address, serves until `request_exit`, then runs the exit event.
  // Answers the process exit code.
  int run();

  // Ends the event loop; callable from any thread (signal watcher, restart).
  void request_exit();

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

 private:
  void install_routes();
  bool authorised(const httplib::Request& request) const;

  App& app_;
  httplib::Server server_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::string address_;
  std::atomic<bool> exit_requested_{false};
};

// The content type for a served file name.
std::string content_type_for(std::string_view path);

// The page's content security policy: the page reaches nothing but itself.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";

}  // namespace korvex::shell
