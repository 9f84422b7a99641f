// The bridge's door in browser mode, tried with a plain HTTP client: who gets
// in, which methods exist, and how bodies of every size and shape are met.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "browser_shell_session.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

constexpr const char* kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";

// The token with only its last character changed.
std::string last_changed(std::string token) {
  // Swaps to 0, or to 1 if it was 0 already, so the result differs for any token and keeps its
  // length. The token must not be empty, since back() has no meaning then.
  token.back() = token.back() == '0' ? '1' : '0';
  return token;
}

// Arguments nested `levels` deep: the object and arrays inside it.
std::string nested(int levels) {
  // The object is the first level and the arrays supply the rest: nested(3) gives {"a":[[]]}. At
  // least 2 is needed, as nested(1) would leave the member without a value and be invalid JSON.
  return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Each test gets its own process, directory and token. The order of the members is needed: process
// takes its data directory from tmp and session reads the address from process. Destruction runs
// backwards, so the directory outlives the process.
class BrowserShellDoor : public ::testing::Test {
 protected:
  TempDir tmp;
  KorvexProcess process{test::KorvexLaunch{.data_dir = tmp / "daten"}};
  BrowserSession session = BrowserSession::of(process);
};

TEST_F(BrowserShellDoor, RefusesEveryRequestThatIsNotFromOurPage) {
  const std::string port = std::to_string(session.port);
  // The highest port has no successor, so 65535 falls back to 1. In both branches the result is a
  // valid port other than ours.
  const std::string other_port = std::to_string(session.port == 65535 ? 1 : session.port + 1);
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::string cookie = session.cookie();
  // Most 403 rows with the right cookie spoil just one other thing, the Host or the Origin, so a
  // check that disappeared would show up as a 200. Rows without a Host entry get the correct one
  // from the HTTP client. The 405 and 404 rows carry the cookie because they have to get past the
  // door before method and path matter.
  const std::vector<Case> cases = {
      {"no cookie, page", "GET", "/", {}, 403},
      {"no cookie, command", "POST", "/ipc/get_app_version", {}, 403},
      {"no cookie, events", "GET", "/events", {}, 403},
      {"wrong token in the cookie", "POST", "/ipc/get_app_version", {{"Cookie", "korvex_sitzung=" + std::string(64, 'a')}}, 403},
      {"token of another length", "POST", "/ipc/get_app_version", {{"Cookie", "korvex_sitzung=" + session.token + "0"}}, 403},
      {"wrong token in the address", "GET", "/?token=" + std::string(64, '0'), {}, 403},
      {"token differing in its last character, cookie", "POST", "/ipc/get_app_version",
       {{"Cookie", "korvex_sitzung=" + last_changed(session.token)}}, 403},
      {"token differing in its last character, address", "GET", "/?token=" + last_changed(session.token), {}, 403},
      {"foreign host name", "POST", "/ipc/get_app_version", {{"Cookie", cookie}, {"Host", "evil.example:" + port}}, 403},
      {"localhost instead of the address", "GET", "/", {{"Cookie", cookie}, {"Host", "localhost:" + port}}, 403},
      {"host without port", "GET", "/", {{"Cookie", cookie}, {"Host", "127.0.0.1"}}, 403},
      {"our address with another port", "GET", "/", {{"Cookie", cookie}, {"Host", "127.0.0.1:" + other_port}}, 403},
      {"foreign origin", "POST", "/ipc/get_app_version", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, 403},
      {"opaque origin", "POST", "/ipc/get_app_version", {{"Cookie", cookie}, {"Origin", "null"}}, 403},
      {"our origin on another port", "POST", "/ipc/get_app_version", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"our own origin", "POST", "/ipc/get_app_version", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + port}}, 200},
      {"no origin (same-origin GET)", "GET", "/", {{"Cookie", cookie}}, 200},
      {"GET of a command", "GET", "/ipc/get_app_version", {{"Cookie", cookie}}, 405},
      {"GET of a plugin call", "GET", "/plugin/fs/write_text_file", {{"Cookie", cookie}}, 405},
      {"PUT of a command", "PUT", "/ipc/get_app_version", {{"Cookie", cookie}}, 405},
      {"POST of the event stream", "POST", "/events", {{"Cookie", cookie}}, 405},
      {"unknown file", "GET", "/gibt-es-nicht.js", {{"Cookie", cookie}}, 404},
  };
  for (const auto& c : cases) {
    // A new client for each row, so no connection is carried over from a request that was refused.
    auto client = session.client();
    httplib::Result r = std::string(c.method) == "GET"    ? client.Get(c.path, c.headers)
                        : std::string(c.method) == "PUT"  ? client.Put(c.path, c.headers, "{}", "application/json")
                                                          : client.Post(c.path, c.headers, "{}", "application/json");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(r->body, "") << c.what << ": a refusal gives no detail";
      EXPECT_FALSE(r->has_header("Set-Cookie")) << c.what;
    }
    // HTTP asks for an Allow header with status 405. Only its presence is checked, not which
    // methods it lists.
    if (c.status == 405) {
      EXPECT_FALSE(r->get_header_value("Allow").empty()) << c.what;
    }
  }
  // Checked after all requests, when the complete token has been sent in many cookies, once with a
  // 0 appended. A log that printed the request headers would contain it and fail here.
  EXPECT_EQ(process.stderr_text().find(session.token), std::string::npos) << "the token never reaches the log";
}

TEST_F(BrowserShellDoor, TheTokenisedAddressSetsAStrictCookieAndLeadsToThePage) {
  // The client does not follow redirects by default, so the 303 itself can be examined, including
  // the cookie that comes with it.
  auto first = session.client().Get("/?token=" + session.token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  // The target carries no query, so the token is gone from the address once the browser has
  // followed the redirect.
  EXPECT_EQ(first->get_header_value("Location"), "/");
  // Compared as a whole, so an added attribute fails too. There is no Expires or Max-Age, which
  // makes it a cookie for the browser session. HttpOnly keeps it from scripts, and SameSite=Strict
  // keeps it off requests started by other sites.
  EXPECT_EQ(first->get_header_value("Set-Cookie"),
            "korvex_sitzung=" + session.token + "; Path=/; HttpOnly; SameSite=Strict");

  struct File {
    const char* path;
    const char* type;
  };
  // The script is checked as well as the page, so the policy header and the exact content type are
  // not tied to the HTML answer alone.
  for (const File& f : {File{"/", "text/html; charset=utf-8"}, File{"/js/bridge.js", "text/javascript; charset=utf-8"}}) {
    auto r = session.client().Get(f.path, {{"Cookie", session.cookie()}});
    ASSERT_TRUE(r) << f.path;
    EXPECT_EQ(r->status, 200) << f.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), f.type) << f.path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), kPolicy) << f.path;
    EXPECT_FALSE(r->body.empty()) << f.path;
  }
}

TEST_F(BrowserShellDoor, BodiesOfAnySizeAndShapeAreAnsweredOrRefusedCleanly) {
  const std::size_t two_mb = 2u << 20;
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;  // the exact JSON, or a start of the error text
  };
  // The nesting rows are far deeper than a recursive parser's stack would bear: 1,048,576 opening
  // brackets in one, 100,000 objects in the other. The limit lies between the neighbours: 64
  // levels, the object and 63 arrays, pass and 65 do not. The thousand brackets in a text must not
  // be counted. In the UTF-8 row 0xC3 announces a second byte that 0x28 cannot be. An array or a
  // number is valid JSON and therefore gets a different message from broken text.
  const std::vector<Case> cases = {
      {"empty object", "{}", 200, "\"0.4.19\""},
      {"2 MB object (ignored members)", "{\"gross\":\"" + std::string(two_mb, 'x') + "\"}", 200, "\"0.4.19\""},
      {"2 MB of nested arrays", std::string(two_mb / 2, '[') + std::string(two_mb / 2, ']'), 400,
       "\"Ungültige Anfrage: die Argumente sind zu tief verschachtelt\""},
      {"nested objects", [] {
         // The lambda is called on the spot to build the body: 100,000 times {"a": followed by 1
         // and as many closing braces.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }(), 400, "\"Ungültige Anfrage: die Argumente sind zu tief verschachtelt\""},
      {"64 levels", nested(64), 200, "\"0.4.19\""},
      {"65 levels", nested(65), 400, "\"Ungültige Anfrage: die Argumente sind zu tief verschachtelt\""},
      {"brackets inside a text do not count", "{\"t\":\"" + std::string(1000, '[') + "\"}", 200, "\"0.4.19\""},
      {"an array", "[1,2]", 400, "\"Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein\""},
      {"a number", "42", 400, "\"Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein\""},
      {"cut-off JSON", "{\"a\":", 400, "\"Ungültige Anfrage: der Inhalt ist kein gültiges JSON\""},
      {"no body", "", 400, "\"Ungültige Anfrage: der Inhalt ist kein gültiges JSON\""},
      {"text that is not UTF-8", "{\"a\":\"\xC3\x28\"}", 400, "\"Ungültige Anfrage: der Inhalt ist kein gültiges JSON\""},
      {"17 MiB", "{\"gross\":\"" + std::string(17u << 20, 'x') + "\"}", 413, "\"Anfrage zu groß\""},
  };
  for (const auto& c : cases) {
    auto r = session.post("/ipc/get_app_version", c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.answer) << c.what;
    // Errors are JSON as well, so the content type is the same for 200, 400 and 413.
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.what;
  }
  // Still serving, and nothing crashed on the way.
  auto after = session.post("/ipc/get_app_version", "{}");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "\"0.4.19\"");
  // An orderly end with status 0 also shows that this is still a running process that reacts to
  // the request to stop.
  EXPECT_EQ(process.terminate(), 0);
}

TEST_F(BrowserShellDoor, BodiesUpToTheCapPassPlainOrChunked) {
  // Valid JSON of exactly `size` bytes.
  const auto body_of_size = [](std::size_t size) { return "{\"g\":\"" + std::string(size - 8, 'x') + "\"}"; };
  // 16 × 1,048,576 = 16,777,216 bytes. The cap itself is allowed and one byte more is refused.
  const std::size_t cap = 16u << 20;
  struct Case {
    const char* what;
    std::size_t size;
    bool chunked;
    int status;
  };
  // With Content-Length the size is known before the body arrives. A chunked request announces no
  // total, so the server has to count what comes in, and both ways must draw the line at the same
  // byte.
  for (const Case& c : {Case{"16 MiB", cap, false, 200}, Case{"16 MiB and a byte", cap + 1, false, 413},
                        Case{"16 MiB chunked", cap, true, 200}, Case{"16 MiB and a byte chunked", cap + 1, true, 413}}) {
    const std::string body = body_of_size(c.size);
    // The frame {"g":" and "} takes 8 bytes, so the cap needs 16,777,208 letters. This guards that
    // sum: being one off would move the limit cases to the wrong side.
    ASSERT_EQ(body.size(), c.size);
    // The whole request is ready before connecting: on a busy machine its
    // assembly must not eat into the server's deadline for a request.
    const std::string request =
        test::request_head("POST", "/ipc/get_app_version", session.port, session.cookie()) +
        (c.chunked ? "Transfer-Encoding: chunked\r\n\r\n" + test::chunked(body)
                   : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    test::RawConnection raw(session.port);
    // Sending has its own thread because the server may answer 413 before it has read everything.
    // If one thread sent first and read afterwards, it could block on full socket buffers without
    // getting to the reply.
    std::thread writer([&] { raw.send(request); });
    const auto reply = raw.read_reply(std::chrono::seconds(60));
    // The thread uses raw and request by reference, so it must have finished before both go out of
    // scope at the end of the round.
    writer.join();
    // The message shows only the first 200 characters of the reply, enough for the status line and
    // the first headers.
    EXPECT_EQ(test::status_of(reply), c.status) << c.what << ": " << reply.substr(0, 200);
    EXPECT_EQ(test::body_of(reply), c.status == 200 ? "\"0.4.19\"" : "\"Anfrage zu groß\"") << c.what;
  }
}

TEST_F(BrowserShellDoor, UnknownCommandsAndPluginNamesRejectWithTheirText) {
  struct Case {
    std::string path;
    int status;
    std::string answer;
  };
  // The sequence %7C is a percent-encoded |, and the answer names the command in decoded form. An
  // unknown command and an unknown plugin call both give 404, each with its own text.
  const std::vector<Case> cases = {
      {"/ipc/gibt_es_nicht", 404, "\"Command gibt_es_nicht not found\""},
      // Test commands exist only with KORVEX_TESTHOOKS=1.
      {"/ipc/test_ereignis", 404, "\"Command test_ereignis not found\""},
      // Plugin calls never reach the dispatcher.
      {"/ipc/plugin:fs%7Cwrite_text_file", 404, "\"Command plugin:fs|write_text_file not found\""},
      {"/plugin/store/get", 404, "\"Unbekannter Plugin-Aufruf: store/get\""},
  };
  for (const auto& c : cases) {
    auto r = session.post(c.path, "{}");
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.answer) << c.path;
  }
}

}  // namespace
}  // namespace korvex
