// The dispatcher: exact lookup, where each mode runs, one answer per call.
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "app/command_registrations.hpp"
#include "app/command_registry.hpp"
#include "support/dispatch_call.hpp"

namespace korvex {
namespace {

using nlohmann::json;
using test::Call;
using test::TestApp;

// Lookup compares the whole name exactly, so another case, a leading or trailing blank, one letter
// fewer or one character more all miss, and so does the empty string. A miss has two parts that
// belong together: the return value false and a call left unanswered, so that whoever gets the
// false can still give the one answer.
TEST(Dispatch, UnknownNamesAreNotTakenAndNotAnswered) {
  TestApp t;
  for (const char* name : {"Get_app_version", "get_app_version ", " get_app_version", "GET_APP_VERSION",
                           "get_app_versio", "get_app_version2", "", "plugin:dialog|message", "gibt_es_nicht"}) {
    Call call(name, json::object());
    EXPECT_FALSE(invoke_handler(t.app, call.invocation)) << '"' << name << '"';
    EXPECT_FALSE(call.answered_now()) << name;
    // The name goes into the message unchanged. "get_app_version " therefore gives two blanks
    // before "not found", and so does the empty name after "Command".
    EXPECT_EQ(command_not_found(name), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatch, SynchronousCommandsAnswerBeforeReturningOnTheCallingThread) {
  TestApp t;
  struct Case {
    const char* command;
    const char* payload;
    bool ok;
    const char* answer;
  };
  // The answers are JSON text, so strings carry their quotes and an operation without a value
  // answers null. A refused call, such as start_bot without config, still counts as taken:
  // invoke_handler returns true and the refusal arrives as an answer with ok false.
  const Case cases[] = {
      {"get_app_version", "{}", true, R"("0.4.19")"},
      {"get_bot_status", "{}", true, R"("not_yet_implemented")"},
      {"stop_bot", "{}", true, R"("not_yet_implemented")"},
      {"start_bot", R"({"config":"{}"})", true, R"("not_yet_implemented")"},
      {"start_bot", "{}", false,
       R"("invalid args `config` for command `start_bot`: command start_bot missing required key config")"},
      {"bildschirm_schuetzen", R"({"an":false})", true, "null"},
      {"einrichtung_link", R"({"ziel":"nirgendwo"})", false, R"("Unbekannte Seite")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Call call(c.command, json::parse(c.payload));
    ASSERT_TRUE(invoke_handler(t.app, call.invocation));
    // Must come before wait(), which would also accept an answer that arrives later and so hide a
    // command that had left the calling thread.
    ASSERT_TRUE(call.answered_now());
    auto answer = call.wait();
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->json, c.answer);
    EXPECT_EQ(answer->thread, std::this_thread::get_id());
  }
}

// Waits until `count` holders are inside at once (or gives up after a while).
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  // Returns true once enough callers have arrived and false after ten seconds without them.
  // Arrivals are counted and never taken back, so one Meeting serves one gathering; a later caller
  // would pass at once.
  bool arrive() {
    std::unique_lock lock(mutex_);
    if (++inside_ >= count_) changed_.notify_all();
    // Waiting releases the mutex, which is what lets the next caller in to raise the count. The
    // caller that completes the group finds the condition already true and does not sleep. The
    // time limit turns calls run one after the other into a failed test instead of a hang.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_, inside_ = 0;
};

// The two operations can only succeed together: each stops inside the meeting until the other is
// there too. Run one after the other, the first would wait out its ten seconds and answer "nicht
// gleichzeitig". The differing bot numbers and actions then show that no answer ends up at the
// wrong call.
TEST(Dispatch, AsynchronousCallsRunAtTheSameTimeAndEachGetsItsOwnAnswer) {
  TestApp t;
  Meeting both(2);
  CommandRegistry registry;
  // The operation returns std::expected, so one binding covers both outcomes: the value becomes an
  // ok answer, the unexpected text an error answer. The lambda holds the meeting by reference, so
  // both waits below must end before this scope does.
  registry.add<"send_bot_control">(
      [&](AppState&, std::int64_t bot, const std::string& action) -> std::expected<std::string, std::string> {
        // Neither call can finish unless the other runs at the same time.
        if (!both.arrive()) return std::unexpected("nicht gleichzeitig");
        if (action == "fehler") return std::unexpected("Bot " + std::to_string(bot) + " antwortet nicht");
        return action + " an Bot " + std::to_string(bot);
      });

  Call first("send_bot_control", {{"botId", 1}, {"action", "pause"}});
  Call second("send_bot_control", {{"botId", 2}, {"action", "fehler"}});
  ASSERT_TRUE(dispatch(registry, t.app, first.invocation));
  ASSERT_TRUE(dispatch(registry, t.app, second.invocation));

  auto a = first.wait();
  auto b = second.wait();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->json, R"("pause an Bot 1")");
  EXPECT_FALSE(b->ok);
  EXPECT_EQ(b->error(), "Bot 2 antwortet nicht");
  EXPECT_NE(a->thread, std::this_thread::get_id());
  EXPECT_NE(b->thread, std::this_thread::get_id());
  // Both operations block their thread inside arrive() at the same moment, so one shared thread
  // could not have served them.
  EXPECT_NE(a->thread, b->thread);
}

// The call lacks `action`, yet dispatch still takes it. Arguments of an asynchronous command are
// read inside its task, so the refusal comes from another thread, unlike the start_bot case above,
// which is refused on the calling thread.
TEST(Dispatch, AsynchronousArgumentFailureIsAnsweredFromItsTask) {
  TestApp t;
  // Atomic because the operation, if it were called, would count from another thread than the one
  // that reads here.
  std::atomic<int> called{0};
  CommandRegistry registry;
  registry.add<"send_bot_control">([&](AppState&, std::int64_t, const std::string&) { ++called; });

  Call call("send_bot_control", {{"botId", 1}});
  ASSERT_TRUE(dispatch(registry, t.app, call.invocation));
  auto answer = call.wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error(),
            "invalid args `action` for command `send_bot_control`: command send_bot_control missing required key "
            "action");
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  EXPECT_EQ(called.load(), 0);
}

// Four ways for a call to end: a value, an error returned by the operation, an exception thrown by
// it, and a value that cannot be written as JSON. The last three must all reach the caller as an
// ordinary error answer with the text of the failure.
TEST(Dispatch, EveryFailureOfTheOperationOrItsValueIsAnsweredOnce) {
  TestApp t;
  CommandRegistry registry;
  registry.add<"get_setting">([](AppState&, const std::string& key) -> std::expected<std::string, std::string> {
    if (key == "werfen") throw std::runtime_error("poisoned lock: another task failed inside");
    // The byte 0xff occurs in no valid UTF-8, so the operation itself succeeds and the failure
    // appears only when its value is written as JSON.
    if (key == "kaputt") return std::string("a\xff");
    if (key == "fehlt") return std::unexpected("Einstellung fehlt");
    return std::string("wert");
  });

  // The expected text is taken from the JSON library by provoking the same failure here, so the
  // test does not depend on the library's wording. Had nothing been thrown, the text would stay
  // empty and the assertion below would stop the test.
  std::string writer_message;
  try {
    (void)nlohmann::ordered_json(std::string("a\xff")).dump();
  } catch (const std::exception& e) {
    writer_message = e.what();
  }
  ASSERT_FALSE(writer_message.empty());

  const std::pair<const char*, std::pair<bool, std::string>> cases[] = {
      {"gut", {true, R"("wert")"}},
      {"fehlt", {false, "Einstellung fehlt"}},
      {"werfen", {false, "poisoned lock: another task failed inside"}},
      {"kaputt", {false, writer_message}},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    Call call("get_setting", {{"key", key}});
    ASSERT_TRUE(dispatch(registry, t.app, call.invocation));
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, expected.first);
    // The second half of an expectation is JSON text for a success, with quotes, and the plain
    // message for a failure.
    EXPECT_EQ(answer->ok ? answer->json : answer->error(), expected.second);
  }
}

// Whether state is needed follows from the operation's parameters. One that takes AppState& is
// refused before it runs when the app has none; one without that parameter runs all the same.
TEST(Dispatch, MissingStateIsRefusedWithoutCallingTheOperation) {
  TestApp t(/*with_state=*/false);
  ASSERT_FALSE(t.app.state());
  bool called = false;
  CommandRegistry registry;
  registry.add<"toggle_bot">([&](AppState&, std::int64_t, bool) { called = true; });
  registry.add<"get_bot_status">([] { return std::string("not_yet_implemented"); });

  Call needs_state("toggle_bot", {{"id", 1}, {"active", true}});
  ASSERT_TRUE(dispatch(registry, t.app, needs_state.invocation));
  auto answer = needs_state.wait();
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error(), "state not managed for field `state` on command `toggle_bot`");
  EXPECT_FALSE(called);

  Call no_state("get_bot_status", json::object());
  ASSERT_TRUE(dispatch(registry, t.app, no_state.invocation));
  EXPECT_TRUE(no_state.wait()->ok);
}

TEST(Dispatch, RegisteringANameTwiceKeepsTheFirstAndIsReported) {
  TestApp t;
  CommandRegistry registry;
  registry.add<"get_bot_status">([] { return std::string("erste"); });
  registry.add<"get_bot_status">([] { return std::string("zweite"); });
  // The whole list is compared: the double name is the one complaint, although this registry binds
  // a single command. Rows of the table without an operation are thus not a matter for self_check;
  // the next test looks for those.
  EXPECT_EQ(registry.self_check(), std::vector<std::string>{"command get_bot_status registered twice"});
  Call call("get_bot_status", json::object());
  ASSERT_TRUE(dispatch(registry, t.app, call.invocation));
  EXPECT_EQ(call.wait()->json, R"("erste")");
}

// Subsystems up to this number are built: each of their rows must have an
// operation. All thirteen are built now.
constexpr int kLastBuiltSubsystem = 13;

TEST(Dispatch, EveryRowOfABuiltSubsystemHasAnOperation) {
  const auto& registry = command_registry();
  EXPECT_TRUE(registry.self_check().empty());
  std::vector<std::string_view> unbound;
  std::size_t bound = 0;
  for (const auto& row : kCommandTable) {
    // A row with an operation is counted whatever its subsystem. A row without one is reported
    // only up to the number above; beyond it the row is passed over in silence.
    if (registry.is_registered(row.name)) ++bound;
    else if (row.subsystem <= kLastBuiltSubsystem) unbound.push_back(row.name);
  }
  EXPECT_EQ(unbound, std::vector<std::string_view>{}) << "rows of a built subsystem without an operation";
  // Finds what the loop cannot see, since the loop walks the table and not the registry. With
  // three operations of which one has a name outside the table, bound is 2 and size() is 3.
  EXPECT_EQ(bound, registry.size()) << "an operation bound to a name outside the table";
}

// A row without an operation answers like an unknown name.
TEST(Dispatch, RowsOfLaterSubsystemsWithoutAnOperationAreNotTaken) {
  TestApp t;
  const auto& registry = command_registry();
  std::size_t tried = 0;
  for (const auto& row : kCommandTable) {
    if (registry.is_registered(row.name)) continue;
    ++tried;
    Call call(std::string(row.name), json::object());
    EXPECT_FALSE(invoke_handler(t.app, call.invocation)) << row.name;
    EXPECT_FALSE(call.answered_now()) << row.name;
  }
  // With every row bound the loop has checked nothing, so the test reports itself as skipped
  // rather than passed.
  if (tried == 0) GTEST_SKIP() << "every row has an operation";
}

// The same rule against a registry that leaves a row unbound, so it stays
// shown once every row of the program has an operation.
TEST(Dispatch, ARowLeftUnboundInARegistryIsNotTaken) {
  TestApp t;
  CommandRegistry registry;
  // The parameter is optional, so a payload without any key is enough for the call to succeed. The
  // bound command goes first to show that this registry does dispatch; the refusal that follows is
  // then due to the missing operation.
  registry.add<"voice_commands">([](const std::optional<std::string>&) { return std::vector<std::string>{}; });
  Call bound("voice_commands", json::object());
  EXPECT_TRUE(dispatch(registry, t.app, bound.invocation));
  EXPECT_TRUE(bound.answered_now());
  Call unbound("match_voice_command", {{"transcript", "chart"}});
  EXPECT_FALSE(dispatch(registry, t.app, unbound.invocation));
  EXPECT_FALSE(unbound.answered_now());
}

}  // namespace
}  // namespace korvex
