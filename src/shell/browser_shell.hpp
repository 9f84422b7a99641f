#pragma once
// Browser mode: the page served from memory over HTTP on 127.0.0.1, for
// machines without a display and for the page tests. Every request must carry
// the per-run token, first in the address, then as a cookie; the Host header
// must name our own address and a foreign Origin is refused.
//
//   GET  /…                 the embedded page (web/)
//   POST /ipc/<command>     JSON arguments → the dispatcher → value (200) or error text (4xx)
//   GET  /events            the page's event stream (SSE, one named event per emit)
//   POST /plugin/<call>     the native half of the page's plugin calls
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "shell/bridge_server.hpp"
#include "shell/event_stream.hpp"
#include "shell/launcher_file.hpp"
#include "shell/page_plugins.hpp"
#include "shell/test_hooks.hpp"

namespace korvex::shell {

class BrowserShell final : public FrontEnd {
 public:
  // Request bodies above this size are refused (413).
  static constexpr std::size_t kMaxBody = 16u << 20;

  explicit BrowserShell(App& app);
  ~BrowserShell() override;
  BrowserShell(const BrowserShell&) = delete;
  BrowserShell& operator=(const BrowserShell&) = delete;

  // Binds, runs the setup hook (a failure ends the run with its text), prints
  // the address, serves until `request_exit`, then runs the exit event.
  // After `request_restart` the process is replaced instead of returning.
  // Answers the process exit code.
  int run();

  // Ends the event loop; callable from any thread (signal watcher).
  void request_exit();

  // FrontEnd: events to every open page; restart with the same port and token.
  std::expected<void, std::string> deliver_event(std::string_view name, std::string_view payload_json) override;
  void request_restart() override;

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

 private:
  std::optional<HttpReply> check_head(const HttpRequest& request);
  void open_page();
  void route(HttpRequest&& request, HttpExchange exchange);
  bool from_our_page(const HttpRequest& request) const;
  bool authorised(const HttpRequest& request) const;
  void serve_ipc(const HttpRequest& request, const HttpExchange& exchange);
  void serve_events(const HttpExchange& exchange);
  HttpReply serve_plugin(const HttpRequest& request);
  bool bind();
  void stop_serving();
  int restart_now();

  App& app_;
  std::string token_;
  std::optional<std::uint16_t> handed_over_port_;
  std::uint16_t port_ = 0;
  std::string host_;    // "127.0.0.1:<port>"
  std::string origin_;  // "http://127.0.0.1:<port>"
  std::string address_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> restart_requested_{false};
  EventHub events_;
  PagePlugins plugins_;
  LauncherFile launcher_;
  std::unique_ptr<TestHooks> test_hooks_;
  BridgeServer server_;
};

// The content type for a served file name.
std::string content_type_for(std::string_view path);

// The page's content security policy: the page reaches nothing but itself.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";

}  // namespace korvex::shell
