// The Hyperliquid connection watch with shortened periods against a
// switchable Hyperliquid fake, a Telegram fake and a real Secret Service: the
// verdict after each poll, the event, the pauses, and the notices.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "app/app.hpp"
#include "app/logging.hpp"
#include "app/utc_time.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "fakes/telegram_fake.hpp"
#include "modules/connection_monitor/verbindungswache.hpp"
#include "modules/telegram/telegram.hpp"
#include "platform/service_urls.hpp"
#include "support/event_recorder.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::connection_monitor {
namespace {

using namespace std::chrono_literals;
using test::FakeHyperliquid;
using test::FakeReply;
using test::FakeTelegram;
using test::KeyringSession;
using test::LogCapture;
using Json = nlohmann::ordered_json;

const std::string kToken = "7301946582:AAH3kq_Zx-9vYpLmN0tRsUwQe2d4Fg8jKbC";
const std::string kLost = "⚠️ Verbindung getrennt\nHyperliquid nicht erreichbar\n\n📱 Korvex·Core";
const std::string kBack = "✅ Verbindung wiederhergestellt\nHyperliquid erreichbar\n\n📱 Korvex·Core";
// The two pauses lie far apart so that a measured gap can be told to be one or the other. In whole
// seconds they are 1 and 0, which is how the start line of the timer chain prints them.
constexpr Pause kLong = 1500ms;
constexpr Pause kShort = 40ms;

using test::eventually;

// The `connected` values of the connection_status events so far.
std::vector<bool> verdicts(const test::EventRecorder& recorder) {
  // The result has one entry per delivered event in order of delivery, including events that
  // repeat the previous verdict.
  std::vector<bool> out;
  for (const auto& payload : recorder.payloads("connection_status"))
    out.push_back(Json::parse(payload)["connected"].get<bool>());
  return out;
}

// Each test gets its own app, fakes and connection slot, while the keyring session is shared by
// all of them. Tests either call `poll()` themselves or let the app's runtime drive the polls.
class Watch : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the keyring session exists before any
  // `TestApp` does.
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    // The shared keyring may still hold entries of an earlier test. They are cleared first, then
    // the access that the notices need is stored.
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    telegram_fake.accept_token(kToken);
    auto saved = telegram::save_telegram_credentials(kToken, "42");
    ASSERT_TRUE(saved) << saved.error();
    app.app.attach_front_end(&recorder);
  }
  // Stopping the runtime here ends its work while the recorder, the fakes and the slot are all
  // still alive.
  void TearDown() override { app.runtime.stop(); }

  WatchSettings settings() {
    WatchSettings s;
    s.info_url = hyperliquid.base_url() + "/info";
    s.pause_connected = kLong;
    s.pause_after_failure = kShort;
    s.limit = 5s;
    s.telegram = {telegram_fake.base_url(), 5s};
    // The watch writes its verdict into the fixture's slot, so every test begins with an unknown
    // status.
    s.slot = &slot;
    return s;
  }
  // The texts Telegram received so far.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& r : telegram_fake.requests()) out.push_back(Json::parse(r.body)["text"].get<std::string>());
    return out;
  }
  static std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  // Declared before the app: they outlive its runtime's last pass.
  ConnectionSlot slot{std::nullopt};
  test::EventRecorder recorder;
  FakeHyperliquid hyperliquid;
  FakeTelegram telegram_fake;
  test::TestApp app{false};
};

// Polls by hand through a whole outage: three failures until the verdict turns, two more while it
// stays, then two answers.
TEST_F(Watch, StartedWhileUnreachableThenBack) {
  LogCapture logs({kLogTarget});
  hyperliquid.set_reachable(false);
  Verbindungswache watch(app.app, settings());
  EXPECT_EQ(get_connection_status(slot), std::nullopt) << "unknown before the first poll";

  // The first failure brings the count to 1, which still counts as connected. The pause is short
  // because it follows the failed request, not the verdict, and the status reads true although the
  // host is down.
  EXPECT_EQ(watch.poll(), kShort);
  EXPECT_EQ(get_connection_status(slot), true);
  const auto first = logs.text();
  EXPECT_TRUE(first.starts_with("warning korvex_core_lib::modules::connection_monitor: "
                                "Verbindungswache: Hyperliquid nicht erreichbar: "))
      << first;
  EXPECT_NE(first.find("\ninfo korvex_core_lib::modules::connection_monitor: Verbindungswache: Hyperliquid ist "
                       "erreichbar\n"),
            std::string::npos)
      << first;

  // Count 2, still connected. The warning about the failed request appears each time, the line
  // naming the verdict does not.
  EXPECT_EQ(watch.poll(), kShort);
  EXPECT_EQ(count(logs.text(), "Hyperliquid nicht erreichbar: "), 2u);
  EXPECT_EQ(count(logs.text(), "Hyperliquid ist "), 1u) << "only the first poll names its verdict";
  // The third failure in a row turns the verdict to false, and this change triggers the loss line
  // and the notice.
  EXPECT_EQ(watch.poll(), kShort);
  EXPECT_EQ(get_connection_status(slot), false);
  EXPECT_EQ(verdicts(recorder), (std::vector<bool>{true, true, false}));
  // The notice may reach Telegram after `poll()` has returned, so the test waits for it instead of
  // counting right away.
  ASSERT_TRUE(eventually([&] { return telegram_fake.total_hits() == 1; }));
  EXPECT_EQ(notices(), std::vector<std::string>{kLost});
  EXPECT_TRUE(logs.contains("warning korvex_core_lib::modules::connection_monitor: Verbindung zu Hyperliquid verloren"));

  // Further failures change nothing.
  EXPECT_EQ(watch.poll(), kShort);
  EXPECT_EQ(watch.poll(), kShort);
  EXPECT_EQ(count(logs.text(), "Verbindung zu Hyperliquid"), 1u);

  hyperliquid.set_reachable(true);
  // One answer is enough to come back: the count drops to 0 at once, however many failures
  // preceded it.
  EXPECT_EQ(watch.poll(), kLong) << "the long pause again";
  EXPECT_EQ(get_connection_status(slot), true);
  // Every poll sends an event, changed or not: true for failures 1 and 2, false for 3 to 5, true
  // for the answer.
  EXPECT_EQ(verdicts(recorder), (std::vector<bool>{true, true, false, false, false, true}));
  ASSERT_TRUE(eventually([&] { return telegram_fake.total_hits() == 2; }));
  EXPECT_EQ(watch.poll(), kLong);
  EXPECT_TRUE(logs.contains("info korvex_core_lib::modules::connection_monitor: Verbindung zu Hyperliquid wiederhergestellt"));
  EXPECT_EQ(count(logs.text(), "Verbindung zu Hyperliquid"), 2u);
  // An unwanted notice could still be on its way, and its absence cannot be waited for. The short
  // sleep gives it time to show up before the list is compared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(notices(), (std::vector<std::string>{kLost, kBack}));
  // Every poll asked the main net's /info with {"type":"meta"}.
  const auto asked = hyperliquid.requests();
  // Three polls up to the loss, two during it and two after the return make 7. The fake records
  // requests even while it is switched to unreachable.
  ASSERT_EQ(asked.size(), 7u);
  for (const auto& r : asked) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/info");
    EXPECT_EQ(Json::parse(r.body), (Json{{"type", "meta"}}));
  }
}

// Failures never reach three in a row here. Each pair is followed by an answer, and a 500 or a 429
// serves for that as well as a normal reply.
TEST_F(Watch, TwoFailuresThenASuccessAndAnyReplyCounts) {
  LogCapture logs({kLogTarget});
  auto logger = log::get(kLogTarget);
  const auto level = logger->level();
  // The lines naming a reply's status are logged at debug level, so the level is lowered for this
  // test and put back once the polls are done.
  logger->set_level(spdlog::level::debug);
  Verbindungswache watch(app.app, settings());
  std::vector<Pause> pauses;
  auto poll = [&] { pauses.push_back(watch.poll()); };

  poll();  // connected at start
  hyperliquid.set_reachable(false);
  poll();
  poll();
  hyperliquid.set_reachable(true);
  poll();
  // The long pause follows polls 1 and 4, which were answered; the short one follows polls 2 and
  // 3, which were not.
  EXPECT_EQ(pauses, (std::vector<Pause>{kLong, kShort, kShort, kLong}));
  EXPECT_EQ(watch.failures(), 0u);

  // A 500 is an answer: it resets the count, so two more failures keep the verdict.
  hyperliquid.set_reachable(false);
  poll();
  poll();
  // The scripted reply gets through although the host is still switched to unreachable, as the
  // long pause and the cleared count show. The next plain poll would fail again.
  hyperliquid.script("/info", FakeHyperliquid::server_error());
  poll();
  EXPECT_EQ(watch.failures(), 0u);
  hyperliquid.set_reachable(false);
  poll();
  poll();
  hyperliquid.script("/info", FakeHyperliquid::rate_limited());
  poll();
  logger->set_level(level);

  // Ten polls, and the count runs 0, 1, 2, 0, 1, 2, 0, 1, 2, 0. It never reaches 3, so every event
  // says connected.
  EXPECT_EQ(verdicts(recorder), std::vector<bool>(10, true));
  EXPECT_EQ(pauses, (std::vector<Pause>{kLong, kShort, kShort, kLong, kShort, kShort, kLong, kShort, kShort, kLong}));
  EXPECT_TRUE(logs.contains("debug korvex_core_lib::modules::connection_monitor: Verbindungswache: Hyperliquid "
                            "antwortet 500 Internal Server Error\n"))
      << logs.text();
  EXPECT_TRUE(logs.contains("Verbindungswache: Hyperliquid antwortet 429 Too Many Requests\n"));
  EXPECT_FALSE(logs.contains("Verbindung zu Hyperliquid"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(telegram_fake.total_hits(), 0u);
}

TEST_F(Watch, WithoutTelegramAccessTheSameEventsAndNothingSent) {
  // SetUp has stored credentials, so they must be removed again before the watch runs.
  ASSERT_TRUE(telegram::clear_telegram_credentials());
  LogCapture logs({kLogTarget, telegram::kLogTarget});
  Verbindungswache watch(app.app, settings());
  hyperliquid.set_reachable(false);
  // Three failures are the fewest that turn the verdict, so both the loss and the return happen
  // and each would call for a notice.
  for (int i = 0; i < 3; ++i) watch.poll();
  hyperliquid.set_reachable(true);
  watch.poll();
  EXPECT_EQ(verdicts(recorder), (std::vector<bool>{true, true, false, true}));
  // One line for the loss and one for the return: the log does not depend on Telegram access.
  EXPECT_EQ(count(logs.text(), "Verbindung zu Hyperliquid"), 2u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(telegram_fake.total_hits(), 0u);
  // The Telegram module's log target is captured as well, so this also shows that missing access
  // is passed over without a message.
  EXPECT_FALSE(logs.contains("Telegram")) << logs.text();
}

TEST_F(Watch, PoisonedStateLock) {
  try {
    // The exception leaves the block while `held` still owns the lock. That poisons the slot, and
    // it stays poisoned for the rest of the test.
    auto held = slot.lock();
    throw std::runtime_error("Abbruch unter der Sperre");
  } catch (const std::runtime_error&) {
  }
  LogCapture logs({kLogTarget});
  Verbindungswache watch(app.app, settings());
  hyperliquid.set_reachable(false);
  for (int i = 0; i < 4; ++i) watch.poll();
  hyperliquid.set_reachable(true);
  watch.poll();
  // The failure count lives in the watch and not in the slot, so the verdicts still turn at the
  // third failure and recover with the first answer.
  EXPECT_EQ(verdicts(recorder), (std::vector<bool>{true, true, false, false, true}));
  // Four failed polls and one answered poll each report the unreadable state once, hence 5.
  EXPECT_EQ(count(logs.text(), "warning korvex_core_lib::modules::connection_monitor: Verbindungswache: Zustand "
                               "nicht lesbar: poisoned lock: another task failed inside\n"),
            5u)
      << logs.text();
  // The previous verdict is unknown each time: the info line, never a notice.
  EXPECT_EQ(count(logs.text(), "Verbindungswache: Hyperliquid ist "), 5u);
  EXPECT_FALSE(logs.contains("Verbindung zu Hyperliquid"));
  // Readers get "unknown" from a poisoned slot, although five polls have reached a verdict by now.
  EXPECT_EQ(get_connection_status(slot), std::nullopt);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(telegram_fake.total_hits(), 0u);
}

TEST_F(Watch, EventPayloadKeysInOrder) {
  Verbindungswache watch(app.app, settings());
  const auto before = now_iso_utc();
  watch.poll();
  const auto after = now_iso_utc();
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "connection_status");
  // The pattern fixes the order of the keys, allows no spaces and demands a UTC time in whole
  // seconds.
  const std::regex form(R"re(\{"connected":true,"timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(events[0].second, m, form)) << events[0].second;
  // Times of this fixed width sort as text in the same order as in time. Both bounds include
  // equality because all three stamps may fall into the same second.
  EXPECT_GE(m[1].str(), before);
  EXPECT_LE(m[1].str(), after);
}

TEST_F(Watch, AsATimerChainThePausesFollowTheLastPoll) {
  std::atomic<int> asked{0};
  // Two polls fail, every later one is answered.
  hyperliquid.serve("POST", "/info", [&](const test::LoggedRequest&) {
    // The counter is compared before it is raised: requests 0 and 1 have their connection closed,
    // request 2 and later ones get the regular reply.
    return asked++ < 2 ? FakeReply::closed() : FakeReply::json(FakeHyperliquid::meta_reply().dump());
  });
  LogCapture logs({kLogTarget});
  start_verbindungswache(app.app, settings());
  // The fourth verdict follows the fourth request's answer.
  ASSERT_TRUE(eventually([&] { return hyperliquid.total_hits() >= 4 && verdicts(recorder).size() >= 4; }));
  const auto requests = hyperliquid.requests();
  // The time between the arrival of request `i` and the next one. It contains the pause chosen
  // after request `i`, so the gap can be longer than the pause but not shorter.
  auto gap = [&](std::size_t i) { return requests[i + 1].at - requests[i].at; };
  // Short after each failure, long after the success.
  EXPECT_GE(gap(0), kShort);
  EXPECT_LT(gap(0), kLong);
  EXPECT_GE(gap(1), kShort);
  EXPECT_LT(gap(1), kLong);
  EXPECT_GE(gap(2), kLong);
  // The fourth poll was answered, so the fifth is a long pause away and cannot have added an event
  // yet.
  EXPECT_EQ(verdicts(recorder).size(), 4u);
  EXPECT_TRUE(logs.text().starts_with("info korvex_core_lib::modules::connection_monitor: Verbindungswache "
                                      "gestartet — Abfrage alle 1s, nach einem Abriss alle 0s\n"))
      << logs.text();
  // Two failures stay below the limit of three, so neither a loss nor a return is logged.
  EXPECT_FALSE(logs.contains("Verbindung zu Hyperliquid"));
}

// A front end whose delivery throws: the pass breaks off after the poll.
class ThrowingFrontEnd : public FrontEnd {
 public:
  std::expected<void, std::string> deliver_event(std::string_view, std::string_view) override {
    throw std::runtime_error("Seite weg");
  }
  void request_restart() override {}
};

TEST_F(Watch, ABrokenPassWaitsLikeAFailedPoll) {
  ThrowingFrontEnd broken;
  // Replaces the recorder attached in SetUp. Every event delivery now throws inside the pass that
  // the runtime is carrying out.
  app.app.attach_front_end(&broken);
  LogCapture logs({kLogTarget});
  auto s = settings();
  // Differs from both usual pauses, so the gaps below can be tied to this setting.
  s.pause_after_failure = 300ms;
  start_verbindungswache(app.app, s);
  ASSERT_TRUE(eventually([&] { return hyperliquid.total_hits() >= 3; }));
  // `broken` is local to this test and dies before TearDown. The runtime must have stopped and the
  // front end must be detached by then, or a later pass would call a dead object.
  app.runtime.stop();
  app.app.attach_front_end(nullptr);
  const auto requests = hyperliquid.requests();
  // The requests themselves are answered, yet the throwing delivery does not end the chain: the
  // next pass starts after the pause for failures.
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_GE(requests[i + 1].at - requests[i].at, 300ms) << i;
  EXPECT_TRUE(logs.contains("warning korvex_core_lib::modules::connection_monitor: Verbindungswache: Abfrage "
                            "abgebrochen: Seite weg\n"))
      << logs.text();
}

TEST(WatchRules, CounterVerdictAndTexts) {
  EXPECT_EQ(count_failure(0), 1u);
  EXPECT_EQ(count_failure(2), 3u);
  // 4294967295 is the largest 32-bit value. The count reaches it from one below and then stays; a
  // wrap to 0 would turn a long outage into "connected".
  EXPECT_EQ(count_failure(4294967294u), 4294967295u);
  EXPECT_EQ(count_failure(4294967295u), 4294967295u) << "saturates instead of wrapping to 0";
  // The limit is between 2 and 3: up to two failures count as connected, the third and all later
  // ones as lost.
  for (std::uint32_t n : {0u, 1u, 2u}) EXPECT_TRUE(verdict(n)) << n;
  for (std::uint32_t n : {3u, 4u, 4294967295u}) EXPECT_FALSE(verdict(n)) << n;
  EXPECT_EQ(verbindungswache_notice_text(false), kLost);
  EXPECT_EQ(verbindungswache_notice_text(true), kBack);
}

// The standard settings seen in what polls do: the pause after a failure and
// after an answer, and how long a silent host is waited for.
TEST_F(Watch, StandardSettingsDriveThePausesAndTheWait) {
  auto standard = WatchSettings::standard();
  // Every test process points the main net's seam at a closed local port.
  EXPECT_EQ(standard.info_url, "http://127.0.0.1:9/info");
  EXPECT_EQ(standard.telegram.limit, 10s);
  // Everything else keeps its standard value; only the slot is swapped for the fixture's own, so
  // the test leaves the program-wide state alone.
  standard.slot = &slot;
  Verbindungswache closed(app.app, standard);
  EXPECT_EQ(closed.poll(), 10s) << "after a failed poll";
  EXPECT_EQ(closed.failures(), 1u);

  standard.info_url = hyperliquid.base_url() + "/info";
  // A second watch with its own failure count, which is why one failure further down gives 1 and
  // not 2.
  Verbindungswache watch(app.app, standard);
  EXPECT_EQ(watch.poll(), 30s) << "after an answered poll";
  ASSERT_EQ(hyperliquid.hits("/info"), 1u);

  // The fake takes the request but never answers, so only the watch's own time limit can end this
  // poll.
  hyperliquid.script("/info", FakeReply::silent());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(watch.poll(), 10s) << "a silent host counts as a failure";
  const auto waited = std::chrono::steady_clock::now() - start;
  // libcurl counts its limit in whole milliseconds and may end a hair
  // before the eighth second.
  EXPECT_GE(waited, 8s - 5ms);
  // The upper bound leaves six seconds of slack for a slow machine and still shows that the wait
  // ends by itself.
  EXPECT_LT(waited, 14s);
  EXPECT_EQ(watch.failures(), 1u);
}

}  // namespace
}  // namespace korvex::connection_monitor
