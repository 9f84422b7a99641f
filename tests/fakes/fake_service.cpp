/*
 * Runs one HTTP server on a background thread and hands the requests it takes to handle(), which
 * logs them and then picks a reply. A reply scripted for the path comes first, then the exact
 * route, then a prefix route, then a 404. The chosen reply's delay is waited out before its kind
 * decides how the connection ends. One mutex guards the log, the route tables and the stopping
 * flag, so tests may change routes while requests run. The destructor wakes waiting handlers
 * before it joins the server thread.
 */
#include "fakes/fake_service.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace korvex::test {

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter too: std::tolower is undefined for negative char values.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives the port in host byte order. Other families, such as Unix sockets, give -1, which matches
// no bound port.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

}  // namespace

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Status and body keep their defaults, since handle() reads neither for this kind.
FakeReply FakeReply::silent() {
  FakeReply r;
  r.kind = Kind::silence;
  return r;
}

FakeReply FakeReply::cut_off(std::string partial_body) {
  FakeReply r;
  r.kind = Kind::cut_body;
  r.body = std::move(partial_body);
  return r;
}

FakeReply FakeReply::closed() {
  FakeReply r;
  r.kind = Kind::no_reply;
  return r;
}

bool LoggedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_ignoring_case(h.first, name); });
}

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty string; has_header() tells them apart.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_ignoring_case(key, name)) return value;
  return {};
}

// Returns only once the server loop is running, so a caller can connect at once. Throws when the
// certificate or key cannot be used or no port can be bound. Ignoring SIGPIPE applies to the whole
// process, not just to this object.
FakeService::FakeService(std::string name, std::optional<TlsFiles> tls, std::chrono::seconds keep_alive)
    : name_(std::move(name)), tls_(tls.has_value()) {
  // A client that hangs up while we write must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("fake " + name_ + ": server not valid");
  server_->set_keep_alive_timeout(keep_alive.count());
  // Room for many clients at once (a fan-out over many bots on one port),
  // stalled handlers included.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // One catch-all handler per method: the library's own routing is bypassed, so routes can be
  // added or replaced while the server runs.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Bodies are taken as they come, whatever their type: the library parses
  // form-encoded ones itself and refuses those past 8 KiB, which a control
  // PUT (the scan fake's trades reply) easily is.
  server_->Put(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    // Refused here, before handle(), so a multipart PUT gets 415 and never appears in the log.
    if (req.is_multipart_form_data()) {
      res.status = 415;
      return;
    }
    // With a content reader the library leaves the body unread and `req` is const, so the chunks
    // are gathered in a copy. Returning true asks for the next chunk.
    httplib::Request whole = req;
    read([&whole](const char* data, std::size_t size) {
      whole.body.append(data, size);
      return true;
    });
    handle(whole, res);
  });
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake " + name_ + ": no port");
  // Needs port_ from the bind above, because it finds the listening socket by that port.
  widen_backlog();
  // The loop after this waits until the server runs, so that a destructor called right away stops
  // a running server.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters. The flag is set under the mutex so that no waiter misses the notification
// between its check and its sleep. Waiters are woken before the join, because the server thread
// ends only after its pool's handlers have returned, and a silent handler would otherwise hold it
// for good.
FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// The library listens with a backlog of 5: connections beyond it (a fan-out
// over many bots on one port) lose their first SYN and come a second late.
// Listening again on the same socket only widens the queue.
void FakeService::widen_backlog() const {
  // Starts past the three standard streams. Numbers that are closed or are not sockets fail
  // getsockname and are skipped.
  for (int fd = 3; fd < 65536; ++fd) {
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) continue;
    // Accepted connections share the listening socket's local port; this flag tells them apart.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || !listening) continue;
    if (port_of(local) == port_) {
      ::listen(fd, 256);
      return;
    }
  }
}

// A second call with the same method and path replaces the earlier behaviour.
void FakeService::serve(std::string method, std::string path, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::move(behaviour);
}

// Entries are appended, not replaced. When several prefixes match, handle() uses the last one
// added, not the longest.
void FakeService::serve_under(std::string method, std::string prefix, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  prefix_routes_.push_back({{std::move(method), std::move(prefix)}, std::move(behaviour)});
}

void FakeService::script(std::string path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripted_[std::move(path)] = std::move(reply);
}

void FakeService::unscript(const std::string& path) {
  std::lock_guard lock(mutex_);
  scripted_.erase(path);
}

// The cast holds because tls_ is set only when the constructor built an SSLServer. The certificate
// is loaded before the key, since OpenSSL checks a new key against the certificate already in
// place.
void FakeService::use_certificate(const TlsFiles& tls) {
  if (!tls_) throw std::runtime_error("fake " + name_ + ": not a TLS fake");
  SSL_CTX* context = static_cast<httplib::SSLServer*>(server_.get())->ssl_context();
  if (SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, tls.key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("fake " + name_ + ": certificate not usable");
}

std::string FakeService::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoggedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Counts requests of any method, and ignores the query: "/info?a=1" counts for "/info".
std::size_t FakeService::hits(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) { return r.path == path; }));
}

std::size_t FakeService::total_hits() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

// True means the full wait passed. Without a duration it blocks until the fake stops, so it can
// then only return false. If the fake is already stopping it returns at once.
bool FakeService::wait_or_stop(std::optional<std::chrono::milliseconds> wait) {
  std::unique_lock lock(mutex_);
  if (wait) return !stop_signal_.wait_for(lock, *wait, [this] { return stopping_; });
  stop_signal_.wait(lock, [this] { return stopping_; });
  return false;
}

// cpp-httplib gives a handler no access to its socket: find it among the
// process's descriptors by the two ports and shut it, so the client sees the
// connection end without a byte.
void FakeService::close_connection(int remote_port) const {
  for (int fd = 3; fd < 65536; ++fd) {
    sockaddr_storage peer{}, local{};
    socklen_t peer_length = sizeof peer, local_length = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) continue;
    // Both ports are needed, and in this order. If the client, on port 50000, lives in the same
    // process, its own socket has local 50000 and this fake's port as peer, the reverse of the
    // accepted one. The socket is shut down but not closed, as the library still owns the
    // descriptor.
    if (port_of(peer) == remote_port && port_of(local) == port_) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest logged{req.method, req.target, req.path, {}, req.body, std::chrono::steady_clock::now()};
  for (const auto& [key, value] : req.headers) logged.headers.emplace_back(key, value);

  std::optional<FakeReply> reply;
  Behaviour behaviour;
  {
    std::lock_guard lock(mutex_);
    // Logged before a reply is chosen, so requests that end in silence, a closed connection or a
    // 404 count as well.
    log_.push_back(logged);
    if (auto it = scripted_.find(req.path); it != scripted_.end()) {
      reply = it->second;
    } else if (auto route = routes_.find({req.method, req.path}); route != routes_.end()) {
      behaviour = route->second;
    } else {
      for (const auto& [key, under] : prefix_routes_)
        if (key.first == req.method && req.path.starts_with(key.second)) behaviour = under;
    }
  }
  // The behaviour was copied under the lock and is called without it. It may therefore block, or
  // call methods such as hits() or serve() that take the same non-recursive mutex.
  if (!reply) reply = behaviour ? behaviour(logged) : FakeReply::text(404, "Not Found");

  // Applies to every kind of reply. When the fake stops during the wait, the handler returns
  // without applying the reply.
  if (reply->delay.count() > 0 && !wait_or_stop(reply->delay)) return;
  switch (reply->kind) {
    case FakeReply::Kind::silence:
      wait_or_stop(std::nullopt);
      close_connection(req.remote_port);
      return;
    case FakeReply::Kind::no_reply:
      close_connection(req.remote_port);
      return;
    case FakeReply::Kind::cut_body: {
      // Copied into the provider because the library calls it after handle() has returned and
      // `reply` is gone.
      const std::string partial = reply->body;
      res.status = reply->status;
      // Announces more than it sends: for "abcd" the length is 9, the first call writes 4 bytes
      // and the second, at offset 4, returns false. With an empty body 1 byte is announced and the
      // first call already gives up.
      res.set_content_provider(partial.size() * 2 + 1, reply->content_type,
                               [partial](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && !partial.empty()) sink.write(partial.data(), partial.size());
                                 return offset == 0 && !partial.empty();  // the second call gives up: closed
                               });
      return;
    }
    case FakeReply::Kind::answer:
      res.status = reply->status;
      // Only this kind sends the reply's extra headers.
      for (const auto& [key, value] : reply->headers) res.set_header(key, value);
      res.set_content(reply->body, reply->content_type);
      return;
  }
}

}  // namespace korvex::test
