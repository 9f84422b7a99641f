#include "shell/bridge_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

namespace korvex::shell {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded; anything else, a broken sequence included, stays.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view plain(beast::string_view text) { return {text.data(), text.size()}; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

constexpr std::string_view kUnclearLength = "Ungültige Anfrage: die Länge des Inhalts ist nicht eindeutig";
constexpr std::string_view kFolded = "Ungültige Anfrage: eine Kopfzeile ist gefaltet";
constexpr std::size_t kReadSize = 16384;

HttpReply json_refusal(unsigned status, std::string_view text) {
  return HttpReply{.status = status,
                   .content_type = "application/json",
                   .body = nlohmann::json(std::string(text)).dump(),
                   .headers = {{"Cache-Control", "no-store"}},
                   .close = true};
}

}  // namespace

std::size_t HttpRequest::count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) ++n;
  return n;
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return {};
}

std::optional<std::string> HttpRequest::param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto eq = pair.find('=');
    if (percent_decoded(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1));
  }
  return std::nullopt;
}

namespace detail {

struct BridgeLoop {
  net::io_context io{1};
};

}  // namespace detail

struct BridgeServer::Impl {
  Impl(ServerLimits l, HeadCheck c, Handler h)
      : loop(std::make_shared<detail::BridgeLoop>()),
        limits(l),
        check(std::move(c)),
        handler(std::move(h)),
        acceptor(loop->io),
        grace(loop->io) {}

  void accept();
  void admit(tcp::socket socket);
  void forget(std::uint64_t serial) {
    open.erase(serial);
    if (stopping && open.empty()) grace.cancel();
  }
  void shut_down();

  std::shared_ptr<detail::BridgeLoop> loop;
  ServerLimits limits;
  HeadCheck check;
  Handler handler;
  tcp::acceptor acceptor;
  net::steady_timer grace;
  // Open connections in the order they came: the first idle one is the one
  // closed when room is needed.
  std::map<std::uint64_t, std::shared_ptr<detail::BridgeConnection>> open;
  std::uint64_t next_serial = 0;
  bool stopping = false;
};

namespace detail {

class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
 public:
  enum class State { waiting, reading_body, busy, writing, streaming, lingering, closed };

  BridgeConnection(BridgeServer::Impl& server, tcp::socket socket, std::uint64_t serial)
      : server_(server), stream_(std::move(socket)), serial_(serial), timer_(server.loop->io) {}

  State state() const { return state_; }
  // Idle: nothing of ours is pending on it, so closing it loses no call.
  bool idle() const { return state_ == State::waiting || state_ == State::lingering; }

  void read_head() {
    state_ = State::waiting;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.max_head));
    parser_->body_limit(server_.limits.max_body);
    head_.clear();
    stream_.expires_after(server_.limits.read_deadline);
    take_head();
  }

  void write_reply(HttpReply reply) {
    if (state_ != State::busy && state_ != State::waiting && state_ != State::reading_body) return;
    const bool close = reply.close || !keep_alive_ || server_.stopping;
    state_ = State::writing;
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(reply.status);
    for (const auto& [name, value] : reply.headers) response->insert(name, value);
    if (!reply.content_type.empty()) response->set(http::field::content_type, reply.content_type);
    response->body() = std::move(reply.body);
    response->keep_alive(!close);
    response->prepare_payload();
    stream_.expires_never();
    http::async_write(stream_, *response, [self = shared_from_this(), response, close](error_code ec, std::size_t) {
      if (ec) return self->close();
      if (close) return self->linger();
      if (self->server_.stopping) return self->close();
      self->read_head();
    });
  }

  void start_stream(std::shared_ptr<EventStream> events, std::function<void()> ended) {
    if (state_ != State::busy) return;
    state_ = State::streaming;
    events_ = std::move(events);
    ended_ = std::move(ended);
    stream_.expires_never();
    // Delimited by the end of the connection; the page reconnects soon after.
    out_ =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nretry: 1000\n\n";
    events_->watch([loop = server_.loop, weak = weak_from_this()] {
      net::post(loop->io, [weak] {
        if (auto self = weak.lock()) self->pump();
      });
    });
    write_out();
    arm_keepalive();
    // The page sends nothing more; a read ends when it goes away.
    stream_.async_read_some(net::buffer(sink_), [self = shared_from_this()](error_code, std::size_t) { self->close(); });
  }

  // Shutting down: a pending call is answered, everything else ends.
  void stop() {
    if (state_ == State::busy) return write_reply(json_refusal(503, "Korvex·Core wird beendet oder neu gestartet"));
    if (state_ == State::writing) return;  // closes once written
    if (state_ == State::streaming) {
      stream_end_ = true;
      if (!writing_) close();
      return;
    }
    close();
  }

  void close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    error_code ignored;
    timer_.cancel();
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    if (ended_) std::exchange(ended_, nullptr)();
    server_.forget(serial_);
  }

 private:
  HttpExchange exchange() {
    HttpExchange ex;
    ex.loop_ = server_.loop;
    ex.connection_ = weak_from_this();
    return ex;
  }

  void refuse(unsigned status, std::string_view text) { write_reply(json_refusal(status, text)); }

  // The head goes to the parser by hand rather than through Beast's read,
  // so its raw bytes stay in view: the parser joins folded lines without a
  // trace.
  void take_head() {
    error_code ec = http::error::need_more;
    if (buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      head_.append(static_cast<const char*>(buffer_.data().data()), used);
      buffer_.consume(used);
    }
    if (ec != http::error::need_more) return on_head(ec);
    stream_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](error_code e, std::size_t got) {
      if (self->state_ != State::waiting) return;
      self->buffer_.commit(got);
      if (e == net::error::eof)
        return self->on_head(self->head_.empty() && self->buffer_.size() == 0 ? http::error::end_of_stream
                                                                                : http::error::partial_message);
      if (e) return self->on_head(e);
      self->take_head();
    });
  }

  // A header line continued on the next (obsolete folding): refused, since
  // hops that read it differently would disagree on the request.
  bool folded() const {
    return head_.find("\n ") != std::string::npos || head_.find("\n\t") != std::string::npos;
  }

  // A fault in what the peer sent, as opposed to the connection ending.
  static bool parse_error(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::end_of_stream).category();
  }

  void on_head(error_code ec) {
    if (state_ != State::waiting) return;
    if (ec == http::error::header_limit) return refuse(431, "Anfragekopf zu groß");
    if (ec == http::error::body_limit) return refuse(413, "Anfrage zu groß");
    if (ec && (ec == http::error::end_of_stream || !parse_error(ec))) return close();
    if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding)
      return refuse(400, kUnclearLength);
    if (ec) return refuse(400, "Ungültige Anfrage");
    const auto& head = parser_->get();
    if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > server_.limits.max_fields)
      return refuse(431, "Anfragekopf zu groß");
    if (folded()) return refuse(400, kFolded);
    if (!framing_sound(head)) return refuse(400, kUnclearLength);
    keep_alive_ = head.keep_alive();

    request_ = HttpRequest{};
    request_.method = std::string(plain(head.method_string()));
    const std::string_view target = plain(head.target());
    const auto q = target.find('?');
    request_.path = percent_decoded(target.substr(0, q));
    if (q != std::string_view::npos) request_.query = std::string(target.substr(q + 1));
    for (const auto& field : head) request_.headers.emplace_back(plain(field.name_string()), plain(field.value()));
    std::optional<HttpReply> refusal;
    try {
      refusal = server_.check(request_);
    } catch (const std::exception&) {
      return refuse(500, "Interner Fehler");
    }
    if (refusal) {
      refusal->close = true;
      return write_reply(std::move(*refusal));
    }
    state_ = State::reading_body;
    stream_.expires_after(server_.limits.read_deadline);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code e, std::size_t) { self->on_body(e); });
  }

  // Framing the way HTTP/1.1 asks: the parser already refuses differing or
  // malformed lengths, a length beside a transfer coding and "chunked" twice;
  // it would take any other coding for a request without a body, and any
  // transfer coding from HTTP/1.0, which has none.
  template <class Message>
  static bool framing_sound(const Message& head) {
    if (head.version() < 11 && head.count(http::field::transfer_encoding) > 0) return false;
    for (const auto& field : head)
      if (field.name() == http::field::transfer_encoding && !same_name(trimmed(plain(field.value())), "chunked"))
        return false;
    return true;
  }

  void on_body(error_code ec) {
    if (state_ != State::reading_body) return;
    if (ec == http::error::body_limit) return refuse(413, "Anfrage zu groß");
    if (ec && (ec == http::error::end_of_stream || !parse_error(ec))) return close();
    if (ec) return refuse(400, "Ungültige Anfrage");
    stream_.expires_never();
    state_ = State::busy;
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    // Whatever a handler throws ends this request only, never the loop.
    try {
      server_.handler(std::move(request_), exchange());
    } catch (const std::exception&) {
      refuse(500, "Interner Fehler");
    }
  }

  // After a reply that ends the connection: stop sending, read and drop
  // what the peer still sends for a moment, so it reads our reply instead of
  // a reset.
  void linger() {
    state_ = State::lingering;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(sink_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec || self->state_ != State::lingering) return self->close();
      self->drain();
    });
  }

  void pump() {
    if (state_ != State::streaming || writing_) return;
    auto frames = events_->take();
    if (!frames) {
      stream_end_ = true;
      return close();
    }
    for (auto& frame : *frames) out_ += frame;
    if (!out_.empty()) write_out();
  }

  void write_out() {
    writing_ = true;
    sending_ = std::move(out_);
    out_.clear();
    net::async_write(stream_, net::buffer(sending_), [self = shared_from_this()](error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec || self->stream_end_) return self->close();
      self->pump();
    });
  }

  // A comment line now and then finds a dead connection.
  void arm_keepalive() {
    timer_.expires_after(server_.limits.stream_keepalive);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->state_ != State::streaming) return;
      if (!self->writing_) {
        self->out_ += ":\n\n";
        self->write_out();
      }
      self->arm_keepalive();
    });
  }

  BridgeServer::Impl& server_;
  beast::tcp_stream stream_;
  std::uint64_t serial_;
  net::steady_timer timer_;
  State state_ = State::waiting;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_;  // the current request's head as it came
  HttpRequest request_;
  bool keep_alive_ = true;
  std::array<char, 16384> sink_{};
  std::shared_ptr<EventStream> events_;
  std::function<void()> ended_;
  std::string out_, sending_;
  bool writing_ = false;
  bool stream_end_ = false;
};

}  // namespace detail

void HttpExchange::answer(HttpReply reply) const {
  if (!loop_) return;
  net::post(loop_->io, [connection = connection_, reply = std::move(reply)]() mutable {
    if (auto c = connection.lock()) c->write_reply(std::move(reply));
  });
}

void HttpExchange::stream(std::shared_ptr<EventStream> stream, std::function<void()> ended) const {
  if (auto c = connection_.lock())
    c->start_stream(std::move(stream), std::move(ended));
  else if (ended)
    ended();
}

void BridgeServer::Impl::accept() {
  // Asio accepts without close-on-exec; the flag is set at once. A program
  // started in that instant still gets nothing: every spawn closes the
  // descriptors it does not hand over. (A wait on the listener with accept4
  // stalled connections under load.)
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping || !acceptor.is_open()) return;
    if (!ec && ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC) == 0) admit(std::move(socket));
    accept();
  });
}

void BridgeServer::Impl::admit(tcp::socket socket) {
  if (open.size() >= limits.max_connections) {
    std::shared_ptr<detail::BridgeConnection> oldest_idle;
    for (const auto& [serial, connection] : open)
      if (connection->idle()) {
        oldest_idle = connection;
        break;
      }
    // Every place holds a call or a stream: the newcomer waits outside.
    if (!oldest_idle) return;
    oldest_idle->close();
  }
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const auto serial = next_serial++;
  auto connection = std::make_shared<detail::BridgeConnection>(*this, std::move(socket), serial);
  open.emplace(serial, connection);
  connection->read_head();
}

void BridgeServer::Impl::shut_down() {
  if (stopping) return;
  stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  std::vector<std::shared_ptr<detail::BridgeConnection>> all;
  for (const auto& [serial, connection] : open) all.push_back(connection);
  for (const auto& connection : all) connection->stop();
  // Whatever is still open after a moment is not waited for.
  grace.expires_after(std::chrono::seconds(2));
  grace.async_wait([this](error_code ec) {
    if (!ec) loop->io.stop();
  });
  if (open.empty()) grace.cancel();
}

BridgeServer::BridgeServer(ServerLimits limits, HeadCheck check, Handler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(check), std::move(handler))) {}

BridgeServer::~BridgeServer() {
  // Connections go before the loop they belong to.
  impl_->open.clear();
}

std::expected<std::uint16_t, std::string> BridgeServer::bind(std::uint16_t port) {
  error_code ec;
  tcp::acceptor& acceptor = impl_->acceptor;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  // Opened close-on-exec here: Asio's own open would leave the port to every
  // program we start.
  if (const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); fd < 0)
    ec.assign(errno, boost::system::system_category());
  else if (acceptor.assign(endpoint.protocol(), fd, ec); ec)
    ::close(fd);
  if (!ec) acceptor.non_blocking(true, ec);
  // Only lets a restart bind past connections of the old process that are
  // still winding down; two listeners on one port stay impossible on Linux.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return std::unexpected(ec.message());
  }
  return acceptor.local_endpoint().port();
}

void BridgeServer::run() {
  net::post(impl_->loop->io, [impl = impl_.get()] {
    if (!impl->stopping) impl->accept();
  });
  impl_->loop->io.run();
  impl_->loop->io.restart();
}

void BridgeServer::stop() {
  net::post(impl_->loop->io, [impl = impl_.get()] { impl->shut_down(); });
}

}  // namespace korvex::shell
