// Coin logos against a fake of the Hyperliquid web app's coin images, in a
// real data folder; marker ages are set on the file with utimensat.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "fakes/hyperliquid_app_fake.hpp"
#include "modules/muenz_logo/muenz_logo.hpp"
#include "support/dispatch_call.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::muenz_logo {
namespace {

using namespace std::chrono_literals;
using test::FakeHyperliquidApp;
namespace fs = std::filesystem;

// Drives the logo lookup directly, without a running program, and compares its answer with the
// files in the logos folder and the requests that reached the fake. A coin has either a stored
// .svg or an empty .fehlt marker, and the tests walk through the changes between them: download,
// refused file, expired marker, failed transport. The marker's modification time decides whether a
// request is sent, so the tests move it around one week, 7 * 24 * 3600 = 604800 seconds, instead
// of waiting.
constexpr std::chrono::seconds kWeek{604'800};

// GoogleTest builds a new fixture object for each test, so hit counts and settings do not carry
// over from one test to the next.
class MuenzLogo : public ::testing::Test {
 protected:
  // The settings are passed on at every call, so a test can change the address or the time limit
  // between two calls.
  std::optional<std::string> logo(std::string_view coin) { return muenz_logo(t.app, coin, settings); }

  fs::path logos() const { return t.dir / "logos"; }
  fs::path file(const std::string& name) const { return logos() / name; }
  // Opening for output truncates, so an existing file is replaced as a whole; the folder is made
  // if needed.
  void put(const std::string& name, const std::string& bytes) {
    fs::create_directories(logos());
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  // A file that can't be opened reads as an empty string, so existence is checked separately where
  // it matters.
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The file's modification time set `age` before now (negative: in the future).
  void age(const std::string& name, std::chrono::seconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    // utimensat takes two times, access first and modification second; both get the same value.
    timespec times[2];
    for (auto& ts : times) {
      ts.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
      // The nanosecond field must stay below one second, hence the remainder; the whole seconds
      // went into tv_sec.
      ts.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, file(name).c_str(), times, 0), 0);
  }
  // A missing folder gives an empty set, because iterating over it would throw.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (fs::exists(logos()))
      for (const auto& entry : fs::directory_iterator(logos())) names.insert(entry.path().filename().string());
    return names;
  }

  test::TestApp t{false};
  FakeHyperliquidApp fake;
  // Initialised from the fake's address, so it has to stay declared after the fake.
  LogoSettings settings{fake.base_url()};
};

TEST_F(MuenzLogo, FetchedOnceThenServedFromItsFile) {
  const auto btc = FakeHyperliquidApp::logo_of("BTC");
  EXPECT_EQ(logo(" BTC "), btc);
  EXPECT_EQ(read("BTC.svg"), btc);
  EXPECT_EQ(listing(), std::set<std::string>{"BTC.svg"});
  struct stat info {};
  ASSERT_EQ(::stat(file("BTC.svg").c_str(), &info), 0);
  // The mask drops the file type bits: the owner may write, everyone may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/coins/BTC.svg");
  EXPECT_FALSE(requests[0].has_header("User-Agent"));

  // A no-break space and a tab are trimmed like blanks. The name is BTC again, so the stored file
  // answers and the hit count stays at 1.
  EXPECT_EQ(logo("\u00A0BTC\t"), btc);
  EXPECT_EQ(fake.total_hits(), 1u);
}

TEST_F(MuenzLogo, CoinsThatNameNoFileAreRefusedUntouched) {
  // The explicit length 5 keeps the NUL byte inside the string, which a plain literal would end
  // at. The last entry has 21 letters, one more than allowed. The no-break space in the middle is
  // not trimmed away and makes the name invalid.
  for (const std::string& coin : std::vector<std::string>{"", "   ", "xyz:ABC", "BTC-1", "BT C", "../BTC", "BTC.svg", "BTC/", "ÄBC",
                                 "BTC\u00A0X", std::string("BTC\0X", 5), std::string(21, 'A')}) {
    EXPECT_EQ(logo(coin), std::nullopt) << "[" << coin << "]";
  }
  EXPECT_EQ(fake.total_hits(), 0u);
  EXPECT_FALSE(fs::exists(logos()));  // not even the folder

  // Twenty letters are a coin; the case is kept.
  EXPECT_EQ(logo(std::string(20, 'Q')), std::nullopt);
  // The hit shows that this null came from the web app's answer and not from the name check.
  EXPECT_EQ(fake.coin_hits(std::string(20, 'Q')), 1u);
  EXPECT_EQ(logo("btc"), std::nullopt);
  EXPECT_EQ(fake.coin_hits("btc"), 1u);
  EXPECT_EQ(fake.coin_hits("BTC"), 0u);
}

TEST_F(MuenzLogo, CachedFilesServedOnlyWhenTheyPassTheCheck) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>alt</title></svg>";
  const auto btc = FakeHyperliquidApp::logo_of("BTC");
  struct Case {
    std::string name, cached;
    bool served;
  };
  // The padded rows are built to a total size: the blanks fill svg up to exactly kMaxLogoBytes,
  // which still passes, or to one byte more, which does not. In the first two rows only the order
  // of blanks and byte order mark differs, and only blanks before the mark pass.
  const std::vector<Case> cases = {
      {"blanks, mark, svg", "  \n" + bom + svg, true},
      {"mark before the blanks", bom + "  " + svg, false},
      {"xml declaration, then svg", "<?xml version=\"1.0\"?>\n" + svg, true},
      {"xml declaration alone", "<?xml version=\"1.0\"?>\n<html/>", false},
      {"html page", "<!DOCTYPE html><html><body>Not found</body></html>", false},
      {"empty", "", false},
      {"not UTF-8", svg + "\xFF", false},
      {"200,000 bytes", svg + std::string(kMaxLogoBytes - svg.size(), ' '), true},
      {"200,001 bytes", svg + std::string(kMaxLogoBytes + 1 - svg.size(), ' '), false},
      {"far too long", svg + std::string(3 * kMaxLogoBytes, ' '), false},
  };
  // Counts the downloads expected so far; it rises only with the rows whose stored file is
  // refused.
  std::size_t hits = 0;
  for (const auto& c : cases) {
    // Overwrites whatever the previous row left, be it its own text or the downloaded logo.
    put("BTC.svg", c.cached);
    const auto answer = logo("BTC");
    ASSERT_TRUE(answer) << c.name;
    if (c.served) {
      EXPECT_EQ(*answer, c.cached) << c.name;
      EXPECT_EQ(fake.total_hits(), hits) << c.name;
    } else {
      EXPECT_EQ(*answer, btc) << c.name;
      EXPECT_EQ(read("BTC.svg"), btc) << c.name;  // replaced by the download
      EXPECT_EQ(fake.total_hits(), ++hits) << c.name;
    }
  }
}

TEST_F(MuenzLogo, ABadCachedFileWaitsForAYoungMarker) {
  put("BTC.svg", "<html>Fehler 502</html>");
  put("BTC.fehlt", "");
  age("BTC.fehlt", 3600s);
  // The stored file fails the check, but the marker is only an hour old, so nothing is requested
  // and the bad file stays as it was.
  EXPECT_EQ(logo("BTC"), std::nullopt);
  EXPECT_EQ(fake.total_hits(), 0u);
  EXPECT_EQ(read("BTC.svg"), "<html>Fehler 502</html>");

  // A marker with an old date: downloaded, and the marker goes.
  age("BTC.fehlt", kWeek + 60s);
  EXPECT_EQ(logo("BTC"), FakeHyperliquidApp::logo_of("BTC"));
  EXPECT_EQ(fake.total_hits(), 1u);
  EXPECT_EQ(listing(), std::set<std::string>{"BTC.svg"});
}

TEST_F(MuenzLogo, NoLogoLeavesAMarkerForAWeek) {
  EXPECT_EQ(logo("NOPE"), std::nullopt);  // the web app answers 404
  EXPECT_EQ(fake.coin_hits("NOPE"), 1u);
  EXPECT_EQ(listing(), std::set<std::string>{"NOPE.fehlt"});
  EXPECT_EQ(fs::file_size(file("NOPE.fehlt")), 0u);

  EXPECT_EQ(logo("NOPE"), std::nullopt);  // within the week: nothing is sent
  // 604740 seconds is still inside the week, so the marker goes on blocking.
  age("NOPE.fehlt", kWeek - 60s);
  EXPECT_EQ(logo("NOPE"), std::nullopt);
  EXPECT_EQ(fake.coin_hits("NOPE"), 1u);

  age("NOPE.fehlt", kWeek + 60s);  // a week later it asks again, and the marker is new
  EXPECT_EQ(logo("NOPE"), std::nullopt);
  EXPECT_EQ(fake.coin_hits("NOPE"), 2u);
  // The second 404 renewed the marker's time, so this call is blocked again and the count stays at
  // 2.
  EXPECT_EQ(logo("NOPE"), std::nullopt);
  EXPECT_EQ(fake.coin_hits("NOPE"), 2u);

  age("NOPE.fehlt", -3600s);  // a marker from the future blocks nothing
  EXPECT_EQ(logo("NOPE"), std::nullopt);
  EXPECT_EQ(fake.coin_hits("NOPE"), 3u);

  // Once the web app has the logo, the next try after the week fetches it.
  fake.add_coin("NOPE", FakeHyperliquidApp::logo_of("NOPE"));
  age("NOPE.fehlt", kWeek + 1s);
  EXPECT_EQ(logo("NOPE"), FakeHyperliquidApp::logo_of("NOPE"));
  // Storing the logo also removes the marker.
  EXPECT_EQ(listing(), std::set<std::string>{"NOPE.svg"});
}

TEST_F(MuenzLogo, AnswersThatAreNoLogoLeaveAMarker) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  struct Case {
    std::string coin, body;
    int status;
    bool kept;
  };
  // Each row has a coin of its own, so the marker left by one row can't block the next. What is
  // kept depends on status, content and size together: 201 counts as success, 302 and 500 do not
  // even with a good body, and the size limit is the one used for stored files.
  const std::vector<Case> cases = {
      {"HTML", "<!DOCTYPE html><html><body>Hyperliquid</body></html>", 200, false},
      {"XMLONLY", "<?xml version=\"1.0\"?><feed/>", 200, false},
      {"XMLSVG", "<?xml version=\"1.0\"?>\n" + svg, 200, true},
      {"EMPTY", "", 200, false},
      {"ERROR", svg, 500, false},  // an SVG body does not mend the status
      {"REDIRECT", svg, 302, false},
      {"CREATED", svg, 201, true},
      {"LIMIT", svg + std::string(kMaxLogoBytes - svg.size(), ' '), 200, true},
      {"OVER", svg + std::string(kMaxLogoBytes + 1 - svg.size(), ' '), 200, false},
      {"HUGE", svg + std::string(2'000'000, ' '), 200, false},
  };
  // Captures the module's log target over all rows; a refused answer must leave a marker but no
  // log line.
  test::LogCapture log({kLogTarget});
  for (const auto& c : cases) {
    fake.script(FakeHyperliquidApp::coin_path(c.coin), test::FakeReply::text(c.status, c.body, "image/svg+xml"));
    const auto answer = logo(c.coin);
    if (c.kept) {
      EXPECT_EQ(answer, c.body) << c.coin;
      EXPECT_TRUE(fs::exists(file(c.coin + ".svg"))) << c.coin;
      EXPECT_FALSE(fs::exists(file(c.coin + ".fehlt"))) << c.coin;
    } else {
      EXPECT_EQ(answer, std::nullopt) << c.coin;
      EXPECT_FALSE(fs::exists(file(c.coin + ".svg"))) << c.coin;
      EXPECT_TRUE(fs::exists(file(c.coin + ".fehlt"))) << c.coin;
    }
  }
  EXPECT_EQ(log.text(), "");  // no logo is no failure
}

TEST_F(MuenzLogo, TransportFailuresAreLoggedAndTriedAgain) {
  std::string refused_url;
  {
    // The fake lives only inside this block. Once it is destroyed its address has no listener, so
    // a connection there is refused.
    FakeHyperliquidApp gone;
    refused_url = gone.base_url();
  }
  settings.app_url = refused_url;
  test::LogCapture log({kLogTarget});
  EXPECT_EQ(logo("BTC"), std::nullopt);
  // The same call again: with no marker written it must try anew, which the two log lines below
  // prove.
  EXPECT_EQ(logo("BTC"), std::nullopt);
  EXPECT_EQ(listing(), std::set<std::string>{});  // no marker: the next call asks again
  const std::string text = log.text();
  const std::string line = "info korvex_core_lib::modules::muenz_logo: Logo BTC nicht geholt: ";
  std::size_t lines = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_NE(text.find("Couldn't connect"), std::string::npos) << text;

  // A body cut off in the middle and a silent server count the same.
  settings.app_url = fake.base_url();
  // A short limit, so that the silent server ends in a timeout after 300 ms instead of holding up
  // the test.
  settings.limit = 300ms;
  fake.script(FakeHyperliquidApp::coin_path("ETH"), test::FakeReply::cut_off("<svg"));
  fake.script(FakeHyperliquidApp::coin_path("HYPE"), test::FakeReply::silent());
  EXPECT_EQ(logo("ETH"), std::nullopt);
  EXPECT_EQ(logo("HYPE"), std::nullopt);
  EXPECT_EQ(listing(), std::set<std::string>{});
  EXPECT_TRUE(log.contains("Logo ETH nicht geholt: ")) << log.text();
  EXPECT_TRUE(log.contains("Logo HYPE nicht geholt: ")) << log.text();
}

TEST_F(MuenzLogo, ConcurrentDownloadsOfOneCoinLeaveOneWholeLogo) {
  // Each download gets a logo of its own length, so a file mixed from two
  // writers would show.
  std::vector<std::string> versions;
  // Version i grows to at least 100000 + 4000 * i bytes. One circle adds fewer than 40 bytes, so
  // the twenty lengths can't coincide, and the longest, a little over 176000, stays below the
  // 200000 limit.
  for (int i = 0; i < 20; ++i) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    while (svg.size() < 100'000u + 4'000u * static_cast<unsigned>(i))
      svg += "<circle cx=\"16\" cy=\"16\" r=\"" + std::to_string(svg.size()) + "\"/>";
    versions.push_back(svg + "</svg>");
  }
  // Every answer waits until all twenty requests have arrived: each call has
  // then looked for a stored logo before any download wrote one, however late
  // a busy machine starts its thread.
  std::mutex arrival;
  std::condition_variable all_arrived;
  std::size_t arrived = 0;
  fake.serve("GET", FakeHyperliquidApp::coin_path("BIG"), [&](const test::LoggedRequest&) {
    std::unique_lock lock(arrival);
    // Taken under the lock, so each request gets a number, and with it a version, of its own.
    const std::size_t mine = arrived++;
    all_arrived.notify_all();
    // Waiting releases the lock so that the other requests can get in. The 30 seconds keep a
    // missing request from blocking the test for good.
    all_arrived.wait_for(lock, 30s, [&] { return arrived >= versions.size(); });
    return test::FakeReply::text(200, versions[mine % versions.size()], "image/svg+xml");
  });
  // Every file made in the folder, and every file renamed away from it.
  fs::create_directories(logos());
  // The folder has to exist before it can be watched, and the watch has to stand before the first
  // download starts. Non-blocking, so that the read loop below ends once the queue is empty.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, logos().c_str(), IN_CREATE | IN_MOVED_FROM), 0);

  std::vector<std::future<std::optional<std::string>>> calls;
  // The explicit launch policy forces a thread per call. Deferred calls would run one after
  // another inside get(), and the first would wait in vain for the other nineteen.
  for (int i = 0; i < 20; ++i) calls.push_back(std::async(std::launch::async, [this] { return logo("BIG"); }));
  for (auto& call : calls) {
    const auto answer = call.get();
    ASSERT_TRUE(answer);
    EXPECT_NE(std::find(versions.begin(), versions.end(), *answer), versions.end());
  }
  EXPECT_EQ(fake.coin_hits("BIG"), 20u);
  EXPECT_EQ(listing(), std::set<std::string>{"BIG.svg"});  // no temporary file is left
  EXPECT_NE(std::find(versions.begin(), versions.end(), read("BIG.svg")), versions.end()) << "a mixed logo";

  // Multisets, so a name that is created twice is also counted twice.
  std::multiset<std::string> created, moved_away;
  // The bytes are read as inotify_event structures below, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) (event->mask & IN_CREATE ? created : moved_away).insert(event->name);
      // Events vary in length: the header is followed by len bytes of name including its padding,
      // and the next event starts right after them.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  // One temporary file of its own per download, each renamed onto the logo.
  EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), 20u);
  // With one fixed temporary name, parallel downloads would write into each other's file.
  EXPECT_EQ(created.count("BIG.svg.tmp"), 0u);
  // Equal sets mean that each created file was renamed away. A logo written in place would show up
  // as created but never as moved.
  EXPECT_EQ(moved_away, created);
}

TEST_F(MuenzLogo, ThroughThePagesCommand) {
  ASSERT_TRUE(command_registry().is_registered("muenz_logo"));
  // These coins fail the name check, so the command answers with success and null and doesn't
  // create the folder.
  for (const char* coin : {"xyz:ABC", "", "  "}) {
    test::Call call("muenz_logo", {{"coin", coin}});
    ASSERT_TRUE(invoke_handler(t.app, call.invocation));
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << coin;
    EXPECT_EQ(answer->json, "null") << coin;
  }
  EXPECT_FALSE(fs::exists(logos()));
}

}  // namespace
}  // namespace korvex::muenz_logo
