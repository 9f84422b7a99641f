// What a program of another local user, or a page script, can do to the
// bridge: slow heads, floods of header fields, oversized chunked bodies,
// conflicting framing and many open event streams. Every case is met with
// its status while the page's calls keep being answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_shell_session.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::BrowserSession;
using test::KorvexProcess;
using test::RawConnection;
using test::TempDir;

// Resident memory of a process in KiB.
long resident_kib(pid_t pid) {
  // /proc/<pid>/status exists only while the process does. If it can't be opened, getline fails at
  // once and the function returns -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // std::stol skips the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB" gives
  // 5120.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// A page call answered within a second.
bool answered_quickly(const BrowserSession& session) {
  // A new client for each call means a new connection, so the call succeeds only if the server
  // still has a place for one more.
  httplib::Client client("127.0.0.1", session.port);
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(1, 0);
  client.set_write_timeout(1, 0);
  auto r = client.Post("/ipc/get_app_version", {{"Cookie", session.cookie()}}, "{}", "application/json");
  // A false `r` means that no reply came at all. The body is JSON text, so its quotes belong to
  // the comparison.
  return r && r->status == 200 && r->body == "\"0.4.19\"";
}

// Each test gets a fixture of its own and with it a fresh process. The order of the members
// matters: the process starts in a folder under `tmp`, the session is read from the process, and
// destruction runs the other way round, so the process goes before its folder.
class BrowserShellBounds : public ::testing::Test {
 protected:
  TempDir tmp;
  KorvexProcess process{test::KorvexLaunch{.data_dir = tmp / "daten", .env = {{"KORVEX_TESTHOOKS", "1"}}}};
  BrowserSession session = BrowserSession::of(process);

  // `extra` is appended to the head as it stands and has to bring the blank line that ends the
  // head, plus any body. Without it the head stays open, which the flood of fields further down
  // relies on.
  std::string head(std::string_view method, std::string_view target, std::string_view extra = {}) const {
    return test::request_head(method, target, session.port, session.cookie(), extra);
  }
};

// A second thread keeps 200 unfinished heads going while this one makes page calls for 30 s. The
// two share only the atomics `done` and `reopened`, apart from reading the session.
TEST_F(BrowserShellBounds, TwoHundredSlowHeadsDoNotKeepThePageOut) {
  std::atomic<bool> done{false};
  std::atomic<int> reopened{0};
  // Each connection sends one byte of a head every 3 s and comes back when it is closed.
  std::thread slow([&] {
    // No blank line in here, so the head can't complete. It is over 50 bytes long, and at one byte
    // every 3 s a connection sends only about ten of them during the test.
    const std::string partial = "POST /ipc/get_app_version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port);
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::vector<std::size_t> sent(200, 0);
    for (int i = 0; i < 200; ++i) connections.push_back(std::make_unique<RawConnection>(session.port));
    while (!done.load()) {
      for (std::size_t i = 0; i < connections.size(); ++i) {
        // A failed send is how this thread learns that the server closed the connection. The new
        // connection begins its head at the first byte, hence the reset of `sent`.
        if (!connections[i]->send(partial.substr(sent[i] % partial.size(), 1))) {
          connections[i] = std::make_unique<RawConnection>(session.port);
          sent[i] = 0;
          ++reopened;
          continue;
        }
        ++sent[i];
      }
      // The pause of 3 s is cut into 30 steps of 100 ms so that the thread notices `done` soon and
      // the join below doesn't wait for a whole round.
      for (int w = 0; w < 30 && !done.load(); ++w) std::this_thread::sleep_for(100ms);
    }
  });
  int answered = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  int calls = 0;
  while (std::chrono::steady_clock::now() < until) {
    ++calls;
    if (answered_quickly(session)) ++answered;
    std::this_thread::sleep_for(1s);
  }
  // The flag has to be set before the join, or the loop in the thread would not end. No ASSERT may
  // stand between starting the thread and joining it: returning early would destroy a joinable
  // thread, which terminates the test program.
  done.store(true);
  slow.join();
  // Compared with the number of calls made, not with a fixed one, because how many fit into 30 s
  // depends on how long each takes.
  EXPECT_EQ(answered, calls) << "every page call answered within a second";
  EXPECT_GT(reopened.load(), 0) << "slow heads are cut off, not kept forever";
}

// The two cases stall at different points: one before the blank line that ends the head, the other
// after 2 of the 10 bytes its Content-Length announces.
TEST_F(BrowserShellBounds, ARequestNotReadInTimeEndsTheConnection) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a head that stops coming", "POST /ipc/get_app_version HTTP/1.1\r\nHost: 127.0.0.1"},
      {"a page's body that stops coming", head("POST", "/ipc/get_app_version", "Content-Length: 10\r\n\r\n{}")},
  };
  for (const auto& [what, start] : cases) {
    RawConnection slow(session.port);
    ASSERT_TRUE(slow.send(start)) << what;
    // The two waits add up. The connection must survive the first 5 s and be gone within the next
    // 10, so the deadline has to fall between about 5 and 15 s after the last byte sent.
    EXPECT_FALSE(slow.closed_by_peer(5s)) << what << ": well inside the deadline the rest may still come";
    EXPECT_TRUE(slow.closed_by_peer(10s)) << what << ": past it, the connection is gone";
  }
}

TEST_F(BrowserShellBounds, AtTheConnectionCapTheOldestIdleConnectionMakesRoom) {
  // 128 places: 200 silent connections leave the first 72 closed long before their deadline.
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 200; ++i) silent.push_back(std::make_unique<RawConnection>(session.port));
  // With 128 places the 129th connection pushes out number 0 and the 200th pushes out number 71.
  // Waiting in the order of opening checks that it is the oldest that go.
  for (int i = 0; i < 72; ++i) EXPECT_TRUE(silent[i]->closed_by_peer(3s)) << "connection " << i;
  // Number 72 is the oldest survivor and so the next to go. This check must come before the page
  // call below, which takes a place itself.
  EXPECT_FALSE(silent[72]->closed_by_peer(100ms)) << "a newer one stays open";
  EXPECT_TRUE(answered_quickly(session)) << "the page still gets a place";
}

TEST_F(BrowserShellBounds, HeadsAreCappedInSizeAndFieldsWithoutKeepingTheMemory) {
  constexpr std::string_view kUnclear = "\"Ungültige Anfrage: die Länge des Inhalts ist nicht eindeutig\"";
  struct Case {
    const char* what;
    std::string fields;
    std::string_view version = "HTTP/1.1";
    std::string_view body = kUnclear;
  };
  const std::vector<Case> cases = {
      {"one field of 40 KiB", "X-Lang: " + std::string(40u << 10, 'a') + "\r\n\r\n"},
      {"101 short fields", [] {
         // Some 900 bytes in all, so it is the number of fields that is refused here, while the
         // case above has a single field that is too large.
         std::string f;
         for (int i = 0; i < 101; ++i) f += "X-" + std::to_string(i) + ": a\r\n";
         return f + "\r\n";
       }()},
  };
  for (const auto& c : cases) {
    RawConnection raw(session.port);
    ASSERT_TRUE(raw.send(head("POST", "/ipc/get_app_version", c.fields)));
    const auto reply = raw.read_reply();
    EXPECT_EQ(test::status_of(reply), 431) << c.what << ": " << reply;
    EXPECT_TRUE(raw.closed_by_peer()) << c.what;
  }
  {
    // The counterpart to the refusals: the same kind of request with one extra field must still be
    // served.
    RawConnection raw(session.port);
    ASSERT_TRUE(raw.send(head("POST", "/ipc/get_app_version", "X-0: a\r\nContent-Length: 2\r\n\r\n{}")));
    EXPECT_EQ(test::status_of(raw.read_reply()), 200) << "a few fields pass";
  }

  // An ordinary call comes before the first reading, so that memory the server takes for its first
  // call is not counted as growth.
  ASSERT_TRUE(answered_quickly(session));
  const long before = resident_kib(process.pid());
  {
    RawConnection raw(session.port);
    // Called without `extra`, so the head is still open and every line sent after it is one more
    // field of the same request.
    std::string flood = head("POST", "/ipc/get_app_version");
    // Writing has a thread of its own so that the reply can be read while the flood is still going
    // out. The thread uses `raw` and `flood` by reference and must be joined before this block
    // ends.
    std::thread writer([&] {
      // 16384 lines of 8 bytes make a block of 128 KiB, so the full 30 MiB would take 240 sends.
      const std::string lines = [] {
        std::string l;
        for (int i = 0; i < 1 << 14; ++i) l += "X-a: b\r\n";
        return l;
      }();
      // 30 MB of short fields, until the server stops reading.
      for (std::size_t sent = 0; sent < (30u << 20); sent += lines.size())
        if (!raw.send(sent == 0 ? flood + lines : lines)) break;
    });
    const auto reply = raw.read_reply();
    writer.join();
    EXPECT_EQ(test::status_of(reply), 431) << reply;
  }
  ASSERT_TRUE(answered_quickly(session));
  const long after = resident_kib(process.pid());
  // Both readings are in KiB, so the limit is 4 MiB, far less than the 30 MiB offered. A server
  // that stored the fields until the end would exceed it.
  EXPECT_LT(after - before, 4 * 1024) << "KiB before " << before << ", after " << after;
}

// A chunked request doesn't announce its total length, so the server can apply the cap only while
// the chunks come in.
TEST_F(BrowserShellBounds, AChunkedBodyMeetsTheSameCap) {
  // The 80 MB of request are put together before connecting: on a busy
  // machine that alone can outlast the deadline for a head.
  const std::string request = head("POST", "/ipc/get_app_version", "Transfer-Encoding: chunked\r\n\r\n") +
                              test::chunked("{\"g\":\"" + std::string(40u << 20, 'x') + "\"}");
  RawConnection raw(session.port);
  // The result of the send is ignored on purpose: the server may refuse and close before the whole
  // request is out, and then the send fails although all is well.
  std::thread writer([&] { raw.send(request); });
  const auto reply = raw.read_reply();
  writer.join();
  EXPECT_EQ(test::status_of(reply), 413) << reply;
  EXPECT_EQ(test::body_of(reply), "\"Anfrage zu groß\"");
  EXPECT_TRUE(answered_quickly(session));
}

// If the length is unclear, so is the start of the next request. With lengths 2 and 3 for "{}x",
// the x is either the start of a new request or the last byte of this body. Such a request must
// therefore get 400 and lose its connection.
TEST_F(BrowserShellBounds, ConflictingFramingIsRefusedAndTheConnectionClosed) {
  constexpr std::string_view kUnclear = "\"Ungültige Anfrage: die Länge des Inhalts ist nicht eindeutig\"";
  struct Case {
    const char* what;
    std::string fields;
    std::string_view version = "HTTP/1.1";
    // The defaults suit the cases about length. Members are initialised in order, so a case with
    // its own body must also spell out the version, as the two folded ones do.
    std::string_view body = kUnclear;
  };
  const std::vector<Case> cases = {
      {"two different lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x"},
      {"a list of different lengths", "Content-Length: 2, 3\r\n\r\n{}x"},
      {"a length and chunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"an unknown coding", "Transfer-Encoding: xchunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"a coding before chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"a signed length", "Content-Length: +2\r\n\r\n{}"},
      {"a length that is not a number", "Content-Length: zwei\r\n\r\n{}"},
      {"a length beyond 64 bits", "Content-Length: 99999999999999999999999\r\n\r\n{}"},
      {"chunked in HTTP/1.0", "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", "HTTP/1.0"},
      {"a folded header line", "X-Probe: eins\r\n zwei\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1",
       "\"Ungültige Anfrage: eine Kopfzeile ist gefaltet\""},
      {"a length folded onto the next line", "Content-Length:\r\n\t2\r\n\r\n{}", "HTTP/1.1",
       "\"Ungültige Anfrage: eine Kopfzeile ist gefaltet\""},
  };
  // Replaces the first "HTTP/1.1", the one in the request line. The request is taken by value, so
  // the caller's text stays as it was.
  const auto with_version = [](std::string request, std::string_view version) {
    return request.replace(request.find("HTTP/1.1"), 8, version);
  };
  for (const auto& c : cases) {
    RawConnection raw(session.port);
    ASSERT_TRUE(raw.send(with_version(head("POST", "/ipc/get_app_version", c.fields), c.version))) << c.what;
    const auto reply = raw.read_reply();
    EXPECT_EQ(test::status_of(reply), 400) << c.what << ": " << reply;
    EXPECT_EQ(test::body_of(reply), c.body) << c.what;
    EXPECT_TRUE(raw.closed_by_peer()) << c.what;
  }
  // The same request framed soundly passes, twice on one connection.
  RawConnection raw(session.port);
  // All of these share one connection, so each reply also shows that the body before it was read
  // to its exact end. A byte left over would spoil the next request line.
  for (const char* fields : {"Content-Length: 2\r\n\r\n{}", "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
                             "X-Probe: eins zwei\r\nContent-Length: 2\r\n\r\n{}"}) {
    ASSERT_TRUE(raw.send(head("POST", "/ipc/get_app_version", fields)));
    const auto reply = raw.read_reply();
    EXPECT_EQ(test::status_of(reply), 200) << fields;
    EXPECT_EQ(test::body_of(reply), "\"0.4.19\"") << fields;
  }
  // HTTP/1.0 with a length is sound, and that connection ends after the reply.
  RawConnection old(session.port);
  ASSERT_TRUE(old.send(with_version(head("POST", "/ipc/get_app_version", "Content-Length: 2\r\n\r\n{}"), "HTTP/1.0")));
  const auto reply = old.read_reply();
  EXPECT_EQ(test::status_of(reply), 200) << reply;
  EXPECT_EQ(test::body_of(reply), "\"0.4.19\"");
}

// The streams hold 100 of the 128 places the cap test counts on, which leaves 28 for calls.
TEST_F(BrowserShellBounds, AHundredOpenEventStreamsLeaveRoomForCalls) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 100; ++i) {
    streams.push_back(std::make_unique<RawConnection>(session.port));
    ASSERT_TRUE(streams.back()->send(head("GET", "/events", "\r\n")));
    // Waiting for the opening line of each stream makes sure it is running before the event is
    // sent, since a page that joins later could miss it.
    ASSERT_NE(streams.back()->read_until("retry: 1000\n\n").find("retry: 1000"), std::string::npos) << "stream " << i;
  }
  EXPECT_TRUE(answered_quickly(session));
  auto sent = session.post("/ipc/test_ereignis", R"({"name":"probe","payload":1})");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200) << sent->body;
  for (std::size_t i = 0; i < streams.size(); ++i)
    EXPECT_NE(streams[i]->read_until("event: probe\ndata: 1\n\n").find("event: probe\ndata: 1\n\n"), std::string::npos)
        << "stream " << i;
  EXPECT_TRUE(answered_quickly(session));
  // Ended with all streams still open: they must neither hold up the exit nor change its code.
  EXPECT_EQ(process.terminate(), 0);
  for (auto& s : streams) EXPECT_TRUE(s->closed_by_peer()) << "ending the program ends the streams";
}

}  // namespace
}  // namespace korvex
