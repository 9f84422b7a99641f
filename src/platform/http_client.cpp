/*
 * Sends single HTTP requests through libcurl, with OpenSSL hooks for extra trust and connection
 * checks. HttpClient::perform sets up a fresh handle for each request and hands the callbacks one
 * Transfer, in which they record how far the exchange came and why they stopped it. After the
 * blocking call, perform reads that record to tell a deliberate stop from a failure. Connections
 * are therefore not reused between requests; a TlsSessionCache can carry TLS sessions across them.
 * The rest turns status codes and error texts into readable form, with the request address removed
 * from libcurl's messages.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/logging.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::platform {

namespace {

// curl_global_init should run once before other libcurl use, so both the cache and the client come
// through here.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one request, shared by the callbacks through their user pointers. It lives on perform's
// stack, and the options, sink and handle are borrowed.
struct Transfer {
  const HttpClientOptions* options = nullptr;
  const BodySink* sink = nullptr;
  CURL* handle = nullptr;
  std::string body;
  bool head_arrived = false;
  bool stopped_after_head = false;
  bool over_cap = false;
  bool sink_stopped = false;
  bool https = false;
  long status = 0;
  // The library's own new-session callback, called before ours.
  int (*library_new_session)(SSL*, SSL_SESSION*) = nullptr;
};

// libcurl calls this once per header line. Returning a number other than the length received ends
// the transfer with CURLE_WRITE_ERROR; perform uses stopped_after_head to recognise the stops made
// here as success.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  // The blank line ends a head; an interim 1xx head is followed by another.
  long code = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
  // A 103 head, for example, is passed over, and the final status is taken from the head that
  // follows it.
  if (code < 200) return length;
  t->head_arrived = true;
  t->status = code;
  if (t->sink && t->sink->on_head) {
    // libcurl reports -1 when the size is unknown, as with a chunked answer; the sink then gets no
    // length.
    curl_off_t announced = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const auto length = announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                       : std::nullopt;
    if (!t->sink->on_head(code, length)) {
      t->stopped_after_head = true;
      return 0;
    }
  }
  if (t->options->head_only) {
    t->stopped_after_head = true;
    return 0;  // ends the transfer here; nothing of the body is read
  }
  return length;
}

// libcurl's own sockets are opened without close-on-exec.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  // Setting the flag in the same call leaves no gap in which another thread could fork and exec
  // with the socket still inheritable. A failure returns -1, which is libcurl's CURL_SOCKET_BAD.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // With a sink the pieces go straight through: body stays empty and body_cap isn't applied. A
  // refusal by the sink ends the transfer as a failure, unlike a stop after the head.
  if (t->sink) {
    if (length == 0 || t->sink->on_piece(std::string_view(data, length))) return length;
    t->sink_stopped = true;
    return 0;
  }
  // Tested before appending, so the stored body never exceeds the cap. With a cap of 10 and 8
  // bytes held, 2 more fit, while 3 more end the transfer.
  if (t->body.size() + length > t->options->body_cap) {
    t->over_cap = true;
    return 0;
  }
  t->body.append(data, length);
  return length;
}

// The connection stands and nothing of the request has left yet.
int on_connection_ready(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  const curl_tlssessioninfo* info = nullptr;
  // Without TLS information the check can't be made, so the request is not sent.
  if (curl_easy_getinfo(t->handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return CURL_PREREQFUNC_ABORT;
  if (info->backend == CURLSSLBACKEND_NONE || !info->internals)
    return t->https ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;  // no TLS where TLS was asked for: refused
  return t->options->tls_connection_check(info->internals) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// One process-wide slot number under which an SSL_CTX carries its Transfer. It is negative when
// OpenSSL could not assign one, which on_tls_context checks before use.
int transfer_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int on_new_session(SSL* ssl, SSL_SESSION* session) {
  auto* t = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transfer_index()));
  if (!t) return 0;
  // libcurl's own callback must still run, since it stores the session in the cache. Its return
  // value tells OpenSSL whether the session reference was taken over, so it is handed back
  // unchanged.
  const int kept = t->library_new_session ? t->library_new_session(ssl, session) : 0;
  if (t->options->on_tls_session) t->options->on_tls_session();
  return kept;
}

// Runs after libcurl has prepared the context and before the handshake. An error code returned
// here fails the connection. The caller's hook comes last and so sees the session callback and the
// extra certificates already in place.
CURLcode on_tls_context(CURL*, void* ssl_ctx, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const HttpClientOptions* options = t->options;
  if (options->tls_sessions) {
    // The library has set up its session keeping; we hear of each new session after it.
    auto* context = static_cast<SSL_CTX*>(ssl_ctx);
    if (transfer_index() < 0 || SSL_CTX_set_ex_data(context, transfer_index(), t) != 1) return CURLE_SSL_CERTPROBLEM;
    // The old callback must be saved before it is replaced, or on_new_session could not pass
    // sessions on to libcurl.
    t->library_new_session = SSL_CTX_sess_get_new_cb(context);
    SSL_CTX_sess_set_new_cb(context, on_new_session);
  }
  if (options->extra_ca_file) {
    // The file adds to the store that the context already has; it does not replace the anchors
    // there.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (X509_STORE_load_file(store, options->extra_ca_file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  }
  if (options->tls_context_hook && !options->tls_context_hook(ssl_ctx)) return CURLE_SSL_CERTPROBLEM;
  return CURLE_OK;
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the needle can't
  // loop forever.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + with.size()))
    text.replace(at, needle.size(), with);
}

// The library's text for a failed transfer, with the request address taken out.
std::string failure_text(CURLcode code, const char* buffer, const std::string& url) {
  // libcurl doesn't fill the buffer for every error; the generic text for the code then stands in.
  std::string text = buffer[0] ? buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return without_address(std::move(text), url);
}

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != kScheme[i]) return false;
  return true;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// The share handle and one mutex for each kind of shared data. libcurl keeps the address of this
// object as user data, so it stays on the heap and must outlive the handle.
struct TlsSessionCache::Shared {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

// Takes the lock exclusively whatever access is requested, because the unlock callback isn't told
// which kind was granted.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<TlsSessionCache::Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void unlock_shared(CURL*, curl_lock_data data, void* user) {
  static_cast<TlsSessionCache::Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

std::shared_ptr<TlsSessionCache> TlsSessionCache::create() {
  global_init_once();
  auto shared = std::make_unique<Shared>();
  shared->handle = curl_share_init();
  if (!shared->handle) return nullptr;
  // The lock callbacks and their user data are set before sharing is turned on. If one step fails,
  // the handle is released here and the Shared object by its unique_ptr.
  if (curl_share_setopt(shared->handle, CURLSHOPT_LOCKFUNC, lock_shared) != CURLSHE_OK ||
      curl_share_setopt(shared->handle, CURLSHOPT_UNLOCKFUNC, unlock_shared) != CURLSHE_OK ||
      curl_share_setopt(shared->handle, CURLSHOPT_USERDATA, shared.get()) != CURLSHE_OK ||
      curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(shared->handle);
    return nullptr;
  }
  return std::shared_ptr<TlsSessionCache>(new TlsSessionCache(std::move(shared)));
}

TlsSessionCache::TlsSessionCache(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

// The cleanup may call the lock callbacks, so it runs in the destructor's body, while the mutexes
// in shared_ still exist.
TlsSessionCache::~TlsSessionCache() { curl_share_cleanup(shared_->handle); }

std::string without_address(std::string text, std::string_view url) {
  replace_all(text, url, "(Adresse)");
  // The path and query without the host, should a text quote them alone.
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    if (auto path = url.find('/', scheme + 3); path != std::string_view::npos && url.size() - path > 1)
      replace_all(text, url.substr(path), "(Pfad)");
  }
  return text;
}

const std::optional<std::filesystem::path>& HttpClientOptions::extra_ca_file_seam() {
  // Read and logged once per process; an empty value counts as unset.
  static const std::optional<std::filesystem::path> file = []() -> std::optional<std::filesystem::path> {
    const char* value = std::getenv("KORVEX_CA_FILE");
    if (!value || !*value) return std::nullopt;
    log::get(log::kLib)->warn("KORVEX_CA_FILE gesetzt: {} gilt zusätzlich als vertrauenswürdig (nur für Tests)", value);
    return std::filesystem::path(value);
  }();
  return file;
}

// Does the one-time work ahead of the first request, so that the seam's warning is logged at this
// point.
void init_http() {
  global_init_once();
  (void)HttpClientOptions::extra_ca_file_seam();
}

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  // A resumed session skips the certificate hooks: kept sessions only where every connection is checked.
  if (options.tls_sessions && !options.tls_connection_check)
    return std::unexpected(std::string("TLS-Sitzungen ohne Prüfung jeder Verbindung"));
  // Opening the file here reports a bad path once and by name, instead of as a certificate error
  // during a later request.
  if (options.extra_ca_file && !std::ifstream(*options.extra_ca_file).good())
    return std::unexpected("Zertifikatsdatei " + options.extra_ca_file->string() + " ist nicht lesbar");
  return HttpClient(std::move(options));
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) const {
  return perform(request, nullptr);
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request, const BodySink& sink) const {
  return perform(request, &sink);
}

// Blocks until the transfer ends. An HTTP error status such as 404 is still a response;
// HttpFailure means that the exchange itself did not complete or was cut short.
std::expected<HttpResponse, HttpFailure> HttpClient::perform(const HttpRequest& request, const BodySink* sink) const {
  global_init_once();
  // Declared before the handle: the connection's shutdown in its cleanup may still hear of a session.
  Transfer transfer;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpFailure{"HTTP-Client konnte nicht angelegt werden"});
  CURL* h = handle.get();

  transfer.options = &options_;
  transfer.sink = sink;
  transfer.handle = h;
  transfer.https = is_https(request.url);
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    // Appending returns the head of the list, so ownership leaves the pointer for the call and
    // comes back with the result. libcurl doesn't copy the list, so it must live until the
    // transfer is over.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  add_header("Expect:");  // never wait for a 100-continue
  if (request.json_body) add_header("Content-Type: application/json");
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as a plain 3xx response, and no second address is
  // contacted.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.limit.count()));
  if (options_.connect_limit)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_limit->count()));
  if (options_.stall_limit.count() > 0) {
    // Less than one byte per second over the whole stall limit, counted in seconds, aborts the
    // transfer; a limit of zero leaves this off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_limit.count()));
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name and 0 skips that comparison. The certificate
  // chain is verified in both cases.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options_.check_host_name ? 2L : 0L);
  // This sets the lowest accepted version; TLS 1.3 can still be negotiated.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Clears libcurl's default bundle and folder, so trust then rests on what on_tls_context brings
  // in.
  if (!options_.system_anchors) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &transfer);
  if (options_.tls_connection_check) {
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connection_ready);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
  }
  // Attaches the cache, so a session kept from an earlier request can be resumed on this new
  // connection.
  if (options_.tls_sessions) curl_easy_setopt(h, CURLOPT_SHARE, options_.tls_sessions->shared().handle);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  // NOBODY makes libcurl expect no body; naming HEAD as a custom method would leave it waiting for
  // one. Other methods are named explicitly, also GET with a body, because setting post fields
  // alone would turn the request into a POST.
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.json_body || request.body) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.json_body) {
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes; otherwise the copy
    // would end at the first zero byte. If both bodies are given, json_body wins.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.json_body->c_str());
  } else if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // Not copied: the bytes must stay in place until curl_easy_perform returns, which the caller's
    // request ensures. Without a Content-Type among the request's headers, libcurl sends its form
    // default.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }

  const CURLcode code = curl_easy_perform(h);
  // A write error counts as success only when on_header stopped the transfer on purpose. A stop by
  // on_body falls through to the failure below.
  if (code == CURLE_OK || (transfer.stopped_after_head && code == CURLE_WRITE_ERROR)) {
    if (!transfer.head_arrived) {  // a head-only request answered by HEAD semantics
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.status);
    }
    return HttpResponse{transfer.status, std::move(transfer.body)};
  }
  // Status and head_arrived are carried over, so the caller can tell a break in the body from a
  // request that got no answer. A partly collected body is dropped.
  HttpFailure failure;
  failure.head_arrived = transfer.head_arrived;
  failure.status = transfer.status;
  failure.over_cap = transfer.over_cap;
  failure.sink_stopped = transfer.sink_stopped;
  // libcurl would only report a failed write here, so the cap gets its own text.
  failure.message = transfer.over_cap
                        ? "Antwort länger als " + std::to_string(options_.body_cap) + " Bytes"
                        : failure_text(code, error_buffer, request.url);
  return std::unexpected(std::move(failure));
}

std::string_view HttpResponse::reason() const { return reason_phrase(status); }

std::string HttpResponse::text() const { return decode_utf8_lossy(body); }

// Returns views of string literals, valid for the life of the program. An unlisted code such as
// 299 gives an empty view, which status_line relies on.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_line(long status) {
  std::string line = std::to_string(status);
  // 404 becomes "404 Not Found", while 299 stays "299" without a trailing blank.
  if (auto phrase = reason_phrase(status); !phrase.empty()) {
    line += ' ';
    line += phrase;
  }
  return line;
}

}  // namespace korvex::platform
