// Events in process: the name rule, what `App::emit` hands a front end, and
// the per-page queues of browser mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "shell/event_name.hpp"
#include "shell/event_stream.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

// The four marks are "-", "_", "/" and ":", all of them in "a/b:c_d-e". The refused names cover
// the empty one, blanks and other punctuation, and bytes that are not valid UTF-8.
TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  struct Case {
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"connection-status", true},
      {"connection_status", true},
      {"abgleich-fehler", true},
      {"edge-fortschritt", true},
      {"a/b:c_d-e", true},
      {"Übertrag", true},
      {"行情", true},
      {"Ж1", true},
      {"٣", true},  // an Arabic-Indic digit
      {"", false},
      {"zwei worte", false},
      {"punkt.name", false},
      {"zeile\nneu", false},
      {"an\"führung", false},
      {"preis€", false},
      {"mittel·punkt", false},
      {"\xC3", false},          // cut-off UTF-8
      {"\xC0\xAF", false},      // overlong form of "/"
      {"\xED\xA0\x80", false},  // a surrogate
  };
  for (const auto& c : cases) {
    auto checked = shell::check_event_name(c.name);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    if (!c.valid) {
      // Only the start of the message is compared, so the rest of its wording may change.
      EXPECT_TRUE(checked.error().starts_with("Ungültiger Ereignisname")) << c.name;
    }
  }
}

// Takes the place of a real front end: it keeps what it is handed or, once `failure` is set,
// refuses it.
class RecordingFrontEnd : public FrontEnd {
 public:
  std::vector<std::pair<std::string, std::string>> events;
  std::optional<std::string> failure;
  int restarts = 0;
  std::expected<void, std::string> deliver_event(std::string_view name, std::string_view payload) override {
    // Checked before anything is recorded, so a refused event leaves no trace in `events`.
    if (failure) return std::unexpected(*failure);
    // The views are copied into strings, because the text behind them need not outlive the call.
    events.emplace_back(name, payload);
    return {};
  }
  void request_restart() override { ++restarts; }
};

TEST(AppEmit, HandsTheFrontEndTheNameAndThePayloadAsJson) {
  Runtime runtime(2);
  App app(Options{}, runtime);
  EXPECT_TRUE(app.emit("connection-status", {{"db", "ok"}})) << "without a front end there is nobody to tell";
  EXPECT_FALSE(app.request_restart());

  RecordingFrontEnd front;
  // The app gets a pointer to a local object. `front` is declared after `app` and so destroyed
  // before it, which is why it is detached again at the end.
  app.attach_front_end(&front);
  struct Case {
    std::string name;
    // The ordered type keeps members as inserted. The plain nlohmann::json would sort them by name
    // and put "claude" before "tradingview".
    nlohmann::ordered_json payload;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"connection-status", {{"tradingview", "off"}, {"claude", "ok"}, {"db", "ok"}},
       R"({"tradingview":"off","claude":"ok","db":"ok"})"},  // members in the order given
      {"abgleich-neu", 3, "3"},
      {"abgleich-fehler", "Server nicht erreichbar", R"("Server nicht erreichbar")"},
      {"diktat-ende", nullptr, "null"},
      {"diktat-text", std::string("kaputt \xFF"), "\"kaputt \xEF\xBF\xBD\""},  // replaced, never thrown
  };
  for (const auto& c : cases) EXPECT_TRUE(app.emit(c.name, c.payload)) << c.name;
  // An ASSERT, because the loop below indexes `events` by the number of cases.
  ASSERT_EQ(front.events.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(front.events[i].first, cases[i].name);
    EXPECT_EQ(front.events[i].second, cases[i].json);
  }

  auto invalid = app.emit("kein name", 1);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(front.events.size(), cases.size()) << "an invalid name is not delivered";

  // From here the front end refuses, and its own error text must reach the caller of `emit`
  // unchanged.
  front.failure = "Seite weg";
  auto failed = app.emit("abgleich-neu", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Seite weg");

  EXPECT_TRUE(app.request_restart());
  EXPECT_EQ(front.restarts, 1);
  app.attach_front_end(nullptr);
  EXPECT_TRUE(app.emit("abgleich-neu", 1));
}

TEST(EventHub, EveryStreamGetsEveryFrameUntilClosed) {
  shell::EventHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  ASSERT_TRUE(a && b);
  // `next` has three outcomes: no value once the stream is closed, an empty list when the time
  // runs out with nothing queued, and otherwise the frames waiting.
  auto quiet = a->next(10ms);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->empty()) << "nothing yet: time for a keep-alive line";

  ASSERT_TRUE(hub.publish("eins", "1"));
  ASSERT_TRUE(hub.publish("zwei", R"({"a":2})"));
  for (auto* stream : {&a, &b}) {
    // One call hands over both waiting frames in the order they were published. Each stream has
    // its own queue, so reading `a` takes nothing from `b`.
    auto frames = (*stream)->next(1s);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (std::vector<std::string>{"event: eins\ndata: 1\n\n", "event: zwei\ndata: {\"a\":2}\n\n"}));
  }

  hub.unsubscribe(b);
  ASSERT_TRUE(hub.publish("drei", "3"));
  EXPECT_EQ(hub.size(), 1u);

  // The frame "drei" is still waiting in `a` at this point. Closing goes first: `next` reports the
  // end and doesn't hand over the rest.
  hub.close_all();
  EXPECT_FALSE(a->next(1s)) << "a closed stream ends at once";
  EXPECT_EQ(hub.subscribe(), nullptr) << "no new streams once closed";
}

TEST(EventHub, APageThatStopsReadingIsDroppedNotWaitedFor) {
  shell::EventHub hub;
  auto reader = hub.subscribe();
  auto stalled = hub.subscribe();
  // Fills the stalled queue exactly to its limit, which must still succeed. The reader is emptied
  // at 0, 100, 200 and so on, so it never holds more than 100 frames between two reads.
  for (std::size_t i = 0; i < shell::EventHub::kMaxQueued; ++i) {
    ASSERT_TRUE(hub.publish("takt", std::to_string(i)));
    if (i % 100 == 0) reader->next(0ms);
  }
  // One frame too many for the stalled page. The publish reports an error, yet the reader still
  // gets this frame, as the last check shows, so an error doesn't mean that nobody was told.
  auto overflow = hub.publish("takt", "voll");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(hub.size(), 1u);
  // The full queue is given up along with the stream: none of its frames come out any more.
  EXPECT_FALSE(stalled->next(0ms)) << "the stalled page's stream is closed; it reconnects";
  auto rest = reader->next(0ms);
  ASSERT_TRUE(rest);
  ASSERT_FALSE(rest->empty());
  EXPECT_EQ(rest->back(), "event: takt\ndata: voll\n\n");
}

}  // namespace
}  // namespace korvex
