#pragma once
// The one HTTP client of the program, on libcurl: a fresh connection per
// request, one total time limit, optional stop after the response head, a
// body cap, TLS verification always on (KORVEX_CA_FILE adds a trust anchor
// for tests), and a hook through which a caller adds its own certificate
// check. It sends no User-Agent and no "Expect: 100-continue"; its error texts
// never carry the request address (some addresses hold a token).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
  std::vector<std::pair<std::string, std::string>> headers;
  // A body sent as it is, without a copy (the caller keeps it alive for the
  // call and names its Content-Type among `headers`, in the place it wants).
  const std::string* body = nullptr;
};

// Takes a response body piece by piece instead of keeping it (large files).
struct BodySink {
  // The final head is in (Content-Length when the server sent one); false
  // ends the request there, before any byte of the body is read.
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_head;
  // One piece of the body; false ends the transfer (the sink keeps its reason).
  std::function<bool(std::string_view piece)> on_piece;
};

// Called with the connection's OpenSSL `SSL_CTX*` before the handshake, after
// the standard trust anchors are in place (a pinned client installs its
// verify callback here). Answering false ends the request without sending.
using TlsContextHook = std::function<bool(void* ssl_ctx)>;

// Called with the connection's OpenSSL `SSL*` once it stands and before any
// byte of the request is sent, on a fresh or a resumed session alike (a
// resumed handshake never reaches the context hook's certificate check).
// Answering false ends the request unsent.
using TlsConnectionCheck = std::function<bool(void* ssl)>;

// TLS sessions kept across requests and threads, so that a later connection
// to the same host and port resumes instead of a full handshake.
class TlsSessionCache {
 public:
  static std::shared_ptr<TlsSessionCache> create();
  ~TlsSessionCache();
  TlsSessionCache(const TlsSessionCache&) = delete;
  TlsSessionCache& operator=(const TlsSessionCache&) = delete;

  struct Shared;
  Shared& shared() const { return *shared_; }

 private:
  explicit TlsSessionCache(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

struct HttpClientOptions {
  std::chrono::milliseconds limit{30'000};  // connect, send, wait and read, all together; zero: none
  std::optional<std::chrono::milliseconds> connect_limit;  // the connect phase alone
  // A transfer that receives no byte for this long ends; zero: never.
  std::chrono::seconds stall_limit{0};
  bool head_only = false;                   // stop once the response head is in; no body is read
  std::size_t body_cap = 16 * 1024 * 1024;  // a longer body fails as unreadable
  // Trusted besides the system's anchors; by default the KORVEX_CA_FILE seam.
  std::optional<std::filesystem::path> extra_ca_file = extra_ca_file_seam();
  TlsContextHook tls_context_hook;
  TlsConnectionCheck tls_connection_check;
  // Set: sessions are kept there and resumed. Only with `tls_connection_check`,
  // so that every connection's certificate is still looked at.
  std::shared_ptr<TlsSessionCache> tls_sessions;
  // Called once the server has handed over a session and `tls_sessions` keeps it.
  std::function<void()> on_tls_session;
  // Off: the connection's host name is not matched by the library; a hook's
  // own certificate check then decides alone (the pinned bot client).
  bool check_host_name = true;
  // Off: the system's certificate store is not loaded at all.
  bool system_anchors = true;

  static const std::optional<std::filesystem::path>& extra_ca_file_seam();
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the bytes as received (empty in head-only mode)

  // The standard reason phrase of the status, empty where there is none.
  std::string_view reason() const;
  // The body as UTF-8, invalid sequences replaced.
  std::string text() const;
};

struct HttpFailure {
  std::string message;        // the library's text, without the request address
  bool head_arrived = false;  // true: a response head came but its body could not be read
  long status = 0;            // the head's status when it arrived
  bool over_cap = false;      // the body ran past `body_cap`
  bool sink_stopped = false;  // a body sink refused a piece
};

class HttpClient {
 public:
  // Fails with a German text when the client cannot be set up (an extra
  // trust anchor file that cannot be read).
  static std::expected<HttpClient, std::string> create(HttpClientOptions options);

  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) const;
  // As `send`, the body going to `sink` (the response's body stays empty).
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request, const BodySink& sink) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  std::expected<HttpResponse, HttpFailure> perform(const HttpRequest& request, const BodySink* sink) const;
  HttpClientOptions options_;
};

// The standard reason phrase of an HTTP status ("Not Found"), empty for a
// number without one.
std::string_view reason_phrase(long status);
// "404 Not Found", or the number alone where no phrase exists.
std::string status_line(long status);

// `text` with every occurrence of the request address, and of its path and
// query alone, replaced: a failure text may be shown or logged, and some
// addresses hold a token.
std::string without_address(std::string text, std::string_view url);

// libcurl's global set-up and the KORVEX_CA_FILE seam (logged at warn when
// set). `run` calls it before any thread starts; later calls do nothing.
void init_http();

}  // namespace korvex::platform
