#pragma once
// A fake outside service for tests: a cpp-httplib server on 127.0.0.1, port 0
// (plain or TLS), that answers each path as the service would, or as a test
// scripted it: a status and body, a delay, silence, a connection closed in
// the middle of the body or before any reply. It records every request and
// stops (waking silent handlers) when it goes out of scope.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace korvex::test {

struct FakeReply {
  enum class Kind {
    answer,       // status and body
    silence,      // no byte until the fake stops
    cut_body,     // the head announces more than is sent, then the connection closes
    no_reply,     // the connection closes before any byte of a reply
  };
  Kind kind = Kind::answer;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // before answering
  std::vector<std::pair<std::string, std::string>> headers;

  static FakeReply json(std::string body, int status = 200);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static FakeReply silent();
  static FakeReply cut_off(std::string partial_body);  // announces twice its length
  static FakeReply closed();
  FakeReply after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
  }
};

struct LoggedRequest {
  std::string method;
  std::string target;  // raw path with its query, as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::steady_clock::time_point at;  // when it arrived

  bool has_header(std::string_view name) const;  // case-insensitive
  std::string header(std::string_view name) const;
};

// Certificate and key (PEM files) of a TLS fake.
struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class FakeService {
 public:
  using Behaviour = std::function<FakeReply(const LoggedRequest&)>;

  // `keep_alive` is how long an idle connection stays open for a next
  // request; short, so a stopping fake need not wait for its clients.
  explicit FakeService(std::string name, std::optional<TlsFiles> tls = std::nullopt,
                       std::chrono::seconds keep_alive = std::chrono::seconds(1));
  virtual ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // The service's own answer to `method` on `path` (exact, without query).
  void serve(std::string method, std::string path, Behaviour behaviour);
  // The answer to `method` on every path below `prefix` that has no exact
  // route (a path with a name in it, such as a market symbol).
  void serve_under(std::string method, std::string prefix, Behaviour behaviour);
  // From now on every request to `path` gets `reply`, whatever the method.
  void script(std::string path, FakeReply reply);
  // Back to the service's own answers on `path`.
  void unscript(const std::string& path);
  // A TLS fake presents this certificate to every later connection, on the
  // same port (call it while no request is under way).
  void use_certificate(const TlsFiles& tls);

  const std::string& name() const { return name_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS fake), no trailing slash.
  virtual std::string base_url() const;

  std::vector<LoggedRequest> requests() const;
  std::size_t hits(std::string_view path) const;
  std::size_t total_hits() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  bool wait_or_stop(std::optional<std::chrono::milliseconds> wait);  // false when stopping
  void close_connection(int remote_port) const;
  void widen_backlog() const;

  std::string name_;
  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Behaviour> routes_;
  std::vector<std::pair<std::pair<std::string, std::string>, Behaviour>> prefix_routes_;
  std::map<std::string, FakeReply> scripted_;
  std::vector<LoggedRequest> log_;
};

}  // namespace korvex::test
