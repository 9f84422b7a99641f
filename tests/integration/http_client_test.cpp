// The one HTTP client against fake services on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <thread>

#include "fakes/fake_service.hpp"
#include "fakes/test_certificate.hpp"
#include "platform/http_client.hpp"

namespace korvex::platform {
namespace {

using test::FakeReply;
using test::FakeService;
using namespace std::chrono_literals;

// Checks the client from both ends: the answer or failure that send() returns, and what the fake
// service recorded as received. Most tests script replies on a FakeService, build a client with
// client() or HttpClient::create() and send through send_with_guard(), which runs the request on a
// second thread with a time limit. A failure is judged by its message and by whether the response
// head had arrived. For refused TLS connections the fake's hit count is what proves that no
// request left.
HttpClient client(HttpClientOptions options = {}) {
  auto made = HttpClient::create(std::move(options));
  EXPECT_TRUE(made) << made.error();
  return std::move(*made);
}

// A send that cannot hang the suite: the answer, or a failure of the test.
std::expected<HttpResponse, HttpFailure> send_with_guard(const HttpClient& c, HttpRequest request) {
  // The request is copied but the client is only referenced. That holds even for a temporary
  // client() in the call, since it lives until this function has returned.
  auto answer = std::async(std::launch::async, [&c, request] { return c.send(request); });
  if (answer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from the client";
    // Returning is no way out: the future of std::async waits in its destructor for the task to
    // end, so a hanging send would hang here too. Only ending the process stops it.
    std::abort();
  }
  return answer.get();
}

// Whether this process's loopback socket bound to `port` is close-on-exec:
// 1 or 0, -1 when there is none.
int close_on_exec_of_local_port(int port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line, inode;
  // Drops the heading line.
  std::getline(table, line);
  while (inode.empty() && std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    // Split at white space, column 1 is the local address and column 9 the inode of the socket.
    for (std::string f; fields >> f;) field.push_back(f);
    // A closed connection that used the same port before lingers with inode 0.
    if (field.size() > 9 && field[1] == wanted && field[9] != "0") inode = field[9];
  }
  if (inode.empty()) return -1;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    // A socket's entry links to "socket:[inode]", which ties the row in the table to a descriptor
    // of this process. A link that cannot be read gives an empty path and is passed over.
    if (std::filesystem::read_symlink(entry.path(), ec).string() != "socket:[" + inode + "]") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    // The flags are written in octal, hence base 8. The O_CLOEXEC bit is looked up here and not
    // through fcntl(), so the descriptor itself is not touched.
    while (std::getline(info, line))
      if (line.starts_with("flags:")) return (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) ? 1 : 0;
  }
  return -1;
}

TEST(HttpClient, ItsSocketIsCloseOnExec) {
  // Looked at from the server while it answers, when the client's socket is surely open.
  httplib::Server server;
  // -2 means that the handler did not run, which keeps that apart from -1, no such socket, and
  // from the two real answers 0 and 1.
  std::atomic<int> seen{-2};
  server.Get("/", [&](const httplib::Request& request, httplib::Response& response) {
    // The server's remote port is the client's local port. Both ends live in this process, so the
    // client's socket can be found under /proc/self.
    seen = close_on_exec_of_local_port(request.remote_port);
    response.set_content("{}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  auto answer = send_with_guard(client(), {"GET", "http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt, {}});
  // Stopped and joined before the first ASSERT: a failing one returns from the test, and
  // destroying a thread that is still joinable would end the whole process.
  server.stop();
  serving.join();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(seen, 1);
}

TEST(HttpClient, ReasonPhrases) {
  // A code without a known phrase, such as 299, gives the bare number with no space behind it.
  // reason() is empty in that case, as for 520 below.
  const std::vector<std::pair<long, std::string>> cases = {
      {200, "200 OK"},          {204, "204 No Content"},      {403, "403 Forbidden"},
      {404, "404 Not Found"},   {429, "429 Too Many Requests"}, {503, "503 Service Unavailable"},
      {418, "418 I'm a teapot"}, {299, "299"},                {599, "599"},
  };
  for (const auto& [status, line] : cases) EXPECT_EQ(status_line(status), line);
  EXPECT_EQ((HttpResponse{502, {}}.reason()), "Bad Gateway");
  EXPECT_EQ((HttpResponse{520, {}}.reason()), "");
}

TEST(HttpClient, SendsWhatItIsGivenAndNothingElse) {
  FakeService fake("echo");
  fake.script("/v1/thing", FakeReply::json(R"({"ok":true})", 201));
  // Above the size at which libcurl would otherwise ask for a 100-continue.
  const std::string big(2 * 1024 * 1024, 'x');
  const std::string body = R"({"type":"meta","blob":")" + big + "\"}";
  // The target has to arrive as written: the fake must see "%20", neither decoded nor encoded a
  // second time.
  auto response = send_with_guard(client(), {"POST", fake.base_url() + "/v1/thing?a=1&b=%20", body, {{"X-Eins", "1"}}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(response->reason(), "Created");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/thing?a=1&b=%20");
  EXPECT_EQ(r.body, body);
  // The client adds this header by itself when there is a body. The GET below has none and must go
  // without it.
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("X-Eins"), "1");
  EXPECT_FALSE(r.has_header("User-Agent"));
  EXPECT_FALSE(r.has_header("Expect"));

  auto get = send_with_guard(client(), {"GET", fake.base_url() + "/nirgends", std::nullopt, {}});
  ASSERT_TRUE(get);
  // An HTTP error status is an answer, not a failure: send() succeeds and the status is left to
  // the caller.
  EXPECT_EQ(get->status, 404);
  EXPECT_EQ(fake.requests().back().method, "GET");
  EXPECT_FALSE(fake.requests().back().has_header("Content-Type"));
  EXPECT_FALSE(fake.requests().back().has_header("User-Agent"));
}

TEST(HttpClient, BodyAsBytesAndAsLossyText) {
  FakeService fake("bytes");
  // The length is given in bytes: two letters, two characters of two bytes each, a space, the
  // stray 0xFF and the exclamation mark make 9. 0xFF cannot occur in UTF-8, so text() replaces it,
  // while `body` keeps it.
  fake.script("/b", FakeReply::text(200, std::string("gr\xC3\xBC\xC3\x9F \xFF!", 9)));
  auto response = send_with_guard(client(), {"GET", fake.base_url() + "/b", std::nullopt, {}});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, std::string("gr\xC3\xBC\xC3\x9F \xFF!", 9));
  EXPECT_EQ(response->text(), "grüß \uFFFD!");
}

// Whether a head arrived decides between "no response" and "body unreadable".
TEST(HttpClient, FailuresTellWhetherTheHeadArrived) {
  FakeService fake("failures");
  std::string refused_url;
  {
    // The service lives just long enough to be given a port. Once it is gone, a connection to that
    // address is refused.
    FakeService gone("gone");
    refused_url = gone.base_url() + "/x";
  }  // nothing listens on its port any more
  fake.script("/silent", FakeReply::silent());
  fake.script("/closed", FakeReply::closed());
  fake.script("/cut", FakeReply::cut_off(R"({"universe":[{"name":)"));
  fake.script("/slow", FakeReply::json("{}").after(5s));
  fake.script("/big", FakeReply::json(std::string(100, ' ')));
  fake.script("/fine", FakeReply::json("[1]", 503));

  // `status` is 0 when no head arrived. An empty `message_part` matches any message, because
  // find("") returns 0, so the wording of the cut-off body is left open.
  struct Case {
    std::string path;
    HttpClientOptions options;
    bool ok;
    bool head_arrived;
    long status;
    std::string message_part;
  };
  HttpClientOptions short_limit;
  short_limit.limit = 300ms;
  HttpClientOptions head_only;
  head_only.head_only = true;
  HttpClientOptions small_cap;
  small_cap.body_cap = 10;
  // /cut appears twice on purpose: the same broken body is a failure when it is read and a success
  // with `head_only`. /slow sends its head only after 5 s, well past the limit of 300 ms, so it
  // fails like /silent. /big exceeds its cap of 10 with 100 bytes after the head has arrived.
  const std::vector<Case> cases = {
      {"/fine", {}, true, true, 503, ""},
      {"/silent", short_limit, false, false, 0, "timed out"},
      {"/closed", {}, false, false, 0, "Empty reply"},
      {"/cut", {}, false, true, 200, ""},
      {"/cut", head_only, true, true, 200, ""},  // the body is never read
      {"/big", small_cap, false, true, 200, "Antwort länger als 10 Bytes"},
      {"/slow", short_limit, false, false, 0, "timed out"},
  };
  for (const auto& c : cases) {
    auto answer = send_with_guard(client(c.options), {"GET", fake.base_url() + c.path, std::nullopt, {}});
    // ASSERT, because the lines below read either the answer or the error, and reading the one
    // that is absent would be undefined.
    ASSERT_EQ(answer.has_value(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(answer->status, c.status) << c.path;
      if (c.options.head_only) {
        EXPECT_EQ(answer->body, "") << c.path;
      }
      continue;
    }
    EXPECT_EQ(answer.error().head_arrived, c.head_arrived) << c.path << ": " << answer.error().message;
    EXPECT_EQ(answer.error().status, c.status) << c.path;
    EXPECT_NE(answer.error().message.find(c.message_part), std::string::npos) << c.path << ": " << answer.error().message;
    EXPECT_EQ(answer.error().over_cap, c.path == "/big") << c.path;
  }

  auto refused = send_with_guard(client(), {"GET", refused_url, std::nullopt, {}});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head_arrived);
  EXPECT_NE(refused.error().message.find("Couldn't connect"), std::string::npos) << refused.error().message;
}

// A token in the address (Telegram's path) never appears in an error text.
TEST(HttpClient, ErrorTextsLeaveTheAddressOut) {
  FakeService fake("telegram");
  fake.script("/bot123456:GEHEIMER-TOKEN/sendMessage", FakeReply::closed());
  // Each address fails at a different point: the connection closes without a reply, nothing is
  // expected to listen on port 1, the scheme is not supported, and the last is malformed, with its
  // bracket left open and the token in the user part.
  const std::vector<std::string> urls = {
      fake.base_url() + "/bot123456:GEHEIMER-TOKEN/sendMessage",
      "http://127.0.0.1:1/bot123456:GEHEIMER-TOKEN/sendMessage",
      "gopher://127.0.0.1:1/bot123456:GEHEIMER-TOKEN/sendMessage",
      "http://bot123456:GEHEIMER-TOKEN@[::1/sendMessage",
  };
  for (const auto& url : urls) {
    auto answer = send_with_guard(client(), {"POST", url, "{}", {}});
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().message.find("GEHEIMER-TOKEN"), std::string::npos) << answer.error().message;
    EXPECT_FALSE(answer.error().message.empty());
  }
}

TEST(HttpClient, WithoutAddress) {
  const std::string url = "https://api.telegram.org/bot123:GEHEIM/sendMessage?chat_id=5";
  // The whole address is replaced as one piece, then its path together with the query, at each
  // place it occurs. The host name alone stays, since it tells what could not be resolved.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Failed to open " + url, "Failed to open (Adresse)"},
      {"GET /bot123:GEHEIM/sendMessage?chat_id=5 failed; again /bot123:GEHEIM/sendMessage?chat_id=5",
       "GET (Pfad) failed; again (Pfad)"},
      {"Could not resolve host: api.telegram.org", "Could not resolve host: api.telegram.org"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(without_address(text, url), expected);
  EXPECT_EQ(without_address("see http://h/", "http://h/"), "see (Adresse)");  // a bare "/" path stays
  // With "/" as its path, replacing the path would turn each slash in a text into "(Pfad)".
  EXPECT_EQ(without_address("at / here", "http://h/"), "at / here");
}

// Kept sessions are resumed by the next connection, and each connection,
// resumed or not, passes the per-connection check before the request leaves.
TEST(HttpClient, KeptTlsSessionsAreResumedAndEveryConnectionIsChecked) {
  test::TestCertificate certificate;
  FakeService fake("tls-sitzungen", certificate.files);
  fake.script("/time", FakeReply::json(R"({"server_time":1})"));
  const HttpRequest request{"GET", fake.base_url() + "/time", std::nullopt, {}};

  HttpClientOptions options;
  options.extra_ca_file = certificate.files.certificate;
  options.tls_sessions = TlsSessionCache::create();
  ASSERT_TRUE(options.tls_sessions);
  // Sessions without a check of every connection are refused outright.
  EXPECT_FALSE(HttpClient::create(options));

  // Atomic because the callbacks run during send(), on the thread that send_with_guard() starts.
  // They are declared before the clients whose callbacks refer to them, and so outlive them.
  std::atomic<int> checks = 0, resumed = 0, handed_over = 0;
  std::atomic<bool> accept = true;
  options.tls_connection_check = [&](void* ssl) {
    ++checks;
    // SSL_session_reused() returns 1 only when the handshake resumed a kept session, so `resumed`
    // counts a subset of `checks`.
    if (SSL_session_reused(static_cast<SSL*>(ssl)) == 1) ++resumed;
    return accept.load();
  };
  options.on_tls_session = [&] { ++handed_over; };
  auto first = HttpClient::create(options);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(send_with_guard(*first, request));
  // At least one, not exactly one: a TLS 1.3 server may hand over several sessions on one
  // connection.
  EXPECT_GE(handed_over, 1);
  // Another client on the same kept sessions resumes.
  auto second = HttpClient::create(options);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(send_with_guard(*second, request));
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(fake.total_hits(), 2u);

  // A resumed connection the check refuses carries no request.
  accept = false;
  // `resumed` rises to 2, so this was a new connection that resumed and reached the check. The hit
  // count stays at 2, so the refusal came before the request was sent.
  auto refused = send_with_guard(*second, request);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head_arrived);
  EXPECT_EQ(resumed, 2);
  EXPECT_EQ(fake.total_hits(), 2u);
}

TEST(HttpClient, TlsIsAlwaysVerifiedAndTakesAnExtraAnchorAndAHook) {
  test::TestCertificate certificate;
  FakeService fake("tls", certificate.files);
  fake.script("/time", FakeReply::json(R"({"server_time":1})"));
  const HttpRequest request{"GET", fake.base_url() + "/time", std::nullopt, {}};
  ASSERT_TRUE(request.url.starts_with("https://"));

  // Not trusted without the anchor: the self-signed certificate is refused.
  auto untrusted = send_with_guard(client(), request);
  ASSERT_FALSE(untrusted);
  EXPECT_FALSE(untrusted.error().head_arrived);
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
  EXPECT_EQ(fake.total_hits(), 0u);

  HttpClientOptions anchored;
  anchored.extra_ca_file = certificate.files.certificate;
  // A plain int is enough: the hook runs before the future is ready, and get() makes its write
  // visible here.
  int hook_calls = 0;
  anchored.tls_context_hook = [&hook_calls](void* ssl_ctx) {
    ++hook_calls;
    return ssl_ctx != nullptr;
  };
  auto trusted = HttpClient::create(anchored);
  ASSERT_TRUE(trusted) << trusted.error();
  auto answer = send_with_guard(*trusted, request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  // Creating the client and sending once ran the hook a single time in all.
  EXPECT_EQ(hook_calls, 1);

  // The hook can refuse the connection.
  anchored.tls_context_hook = [](void*) { return false; };
  auto refusing = HttpClient::create(anchored);
  // The hook's refusal shows when sending, not when creating the client. The one hit below is the
  // trusted request from before.
  ASSERT_TRUE(refusing);
  auto refused = send_with_guard(*refusing, request);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head_arrived);
  EXPECT_EQ(fake.total_hits(), 1u);

  // A trusted certificate issued for another name is refused.
  test::TestCertificate elsewhere("DNS:anderswo.example");
  FakeService other("tls-other-name", elsewhere.files);
  HttpClientOptions other_anchor;
  other_anchor.extra_ca_file = elsewhere.files.certificate;
  auto mismatch = send_with_guard(client(other_anchor), {"GET", other.base_url() + "/time", std::nullopt, {}});
  ASSERT_FALSE(mismatch);
  EXPECT_FALSE(mismatch.error().head_arrived);
  EXPECT_NE(mismatch.error().message.find("127.0.0.1"), std::string::npos) << mismatch.error().message;
  EXPECT_EQ(other.total_hits(), 0u);

  // An anchor file that cannot be read is a set-up failure.
  HttpClientOptions missing;
  missing.extra_ca_file = certificate.dir / "fehlt.pem";
  // The failure comes from create(), before any request, and names the file.
  auto none = HttpClient::create(missing);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("fehlt.pem"), std::string::npos) << none.error();
}

}  // namespace
}  // namespace korvex::platform
