#pragma once
// The HTTP server under browser mode: one event loop on the calling thread,
// no thread per connection. Every connection is bounded: a deadline for
// reading a request, caps on the head (size and number of fields) and on the
// body (chunked or not), framing as strict as HTTP/1.1 asks, and a cap on open
// connections that makes room by closing the longest-open idle one. Event
// streams are written from the loop as frames arrive; they hold no thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/event_stream.hpp"

namespace korvex::shell {

struct HttpRequest {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Header fields by name, case-insensitive.
  std::size_t count(std::string_view name) const;
  std::string header(std::string_view name) const;  // the first, empty when absent
  // The first query parameter of that name, percent-decoded.
  std::optional<std::string> param(std::string_view name) const;
};

struct HttpReply {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;
};

struct ServerLimits {
  std::chrono::milliseconds read_deadline{10'000};  // one request's head, then its body
  std::size_t max_head = 32u << 10;
  std::size_t max_fields = 100;
  std::size_t max_body = 16u << 20;
  std::size_t max_connections = 128;
  std::chrono::milliseconds stream_keepalive{15'000};
};

namespace detail {
struct BridgeLoop;
class BridgeConnection;
}  // namespace detail

// The answering side of one request. Copies may travel to other threads.
class HttpExchange {
 public:
  // Sends the reply; the first call counts. Callable from any thread.
  void answer(HttpReply reply) const;
  // Loop thread only: turns the connection into an event stream that writes
  // the frames of `stream` as they arrive; `ended` runs once it is closed.
  void stream(std::shared_ptr<EventStream> stream, std::function<void()> ended) const;

 private:
  friend class detail::BridgeConnection;
  std::shared_ptr<detail::BridgeLoop> loop_;
  std::weak_ptr<detail::BridgeConnection> connection_;
};

class BridgeServer {
 public:
  // Looks at a request's head before its body is read: a reply ends the
  // request there (the connection is closed after it).
  using HeadCheck = std::function<std::optional<HttpReply>(const HttpRequest&)>;
  // Called on the loop thread with the whole request.
  using Handler = std::function<void(HttpRequest&&, HttpExchange)>;

  BridgeServer(ServerLimits limits, HeadCheck check, Handler handler);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port); a port that anything
  // already listens on is never shared. Answers the bound port.
  std::expected<std::uint16_t, std::string> bind(std::uint16_t port);

  // Serves on this thread until `stop`.
  void run();
  // Callable from any thread, also before `run`: stops accepting, answers
  // pending calls with 503, closes every connection, and lets `run` return.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvex::shell
