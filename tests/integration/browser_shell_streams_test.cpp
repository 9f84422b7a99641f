// Many slow calls and several open event streams at once: none of them waits
// for a free server thread, and events still reach every stream while the
// calls are pending.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser_shell_session.hpp"
#include "event_stream_reader.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::BrowserSession;
using test::StreamReader;
using test::KorvexProcess;
using test::TempDir;

TEST(BrowserShellStreams, TwentySlowCallsAndThreeStreamsDoNotStarveEachOther) {
  TempDir tmp;
  KorvexProcess process({.data_dir = tmp / "daten", .env = {{"KORVEX_TESTHOOKS", "1"}}});
  const auto session = BrowserSession::of(process);

  std::vector<std::unique_ptr<StreamReader>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<StreamReader>(session));
    ASSERT_TRUE(streams.back()->wait_for("retry: ")) << "stream " << i << " opened";
  }

  constexpr int kCalls = 20;
  std::vector<std::jthread> calls;
  std::vector<int> status(kCalls, 0);
  std::vector<std::string> bodies(kCalls);
  for (int i = 0; i < kCalls; ++i)
    calls.emplace_back([&, i] {
      if (auto r = session.post("/ipc/test_warten", "{}")) status[i] = r->status, bodies[i] = r->body;
    });
  // On a failed assertion the program goes first, so every waiting client returns and joins.
  struct KillOnExit {
    KorvexProcess& process;
    ~KillOnExit() { process.kill_now(); }
  } kill_on_exit{process};

  // Every slow call is inside the program at the same time (a server that
  // served them one by one, or a few at a time, never gets there) …
  int waiting = 0;
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    auto r = session.post("/ipc/test_stand", "{}");
    ASSERT_TRUE(r);
    waiting = nlohmann::json::parse(r->body).at("wartend").get<int>();
    if (waiting == kCalls) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(waiting, kCalls);

  // … while commands are still answered and events reach every stream.
  auto version = session.post("/ipc/get_app_version", "{}");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "\"0.4.19\"");
  auto sent = session.post("/ipc/test_ereignis", R"({"name":"probe","payload":{"n":7,"text":"über"}})");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200) << sent->body;
  for (std::size_t i = 0; i < streams.size(); ++i)
    EXPECT_TRUE(streams[i]->wait_for("event: probe\ndata: {\"n\":7,\"text\":\"über\"}\n\n")) << "stream " << i;

  auto released = session.post("/ipc/test_freigeben", "{}");
  ASSERT_TRUE(released);
  EXPECT_EQ(released->body, std::to_string(kCalls));
  for (auto& t : calls) t.join();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(status[i], 200) << "call " << i;
    EXPECT_EQ(bodies[i], "null") << "call " << i;
  }

  // Ending the program ends the streams instead of waiting for them.
  EXPECT_EQ(process.terminate(), 0);
  for (auto& s : streams) EXPECT_TRUE(s->wait_for_end());
}

}  // namespace
}  // namespace korvex
