// The status monitor against fake bots on one port, switchable per slug, with
// a stepped monotonic clock: statuses in registry order, events at the first
// poll that sees a change, activity entries once a change has lasted 30 s.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modules/bot_registry/status_monitor.hpp"
#include "support/bot_fleet_app.hpp"

namespace korvex::bot_registry {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Verhalten = test::FakeBot::Verhalten;
using Activity = std::vector<std::pair<std::string, Json>>;

// Polls a fleet of fake bots and follows each change of reachability through two records:
// bot_events, written at the first poll that sees it, and the activity log, written once it has
// lasted 30 s. Tests add registry rows with add(), switch single bots with switch_slug, move the
// stepped clock with at() and poll through the page's command. What counts as a change depends on
// the newest stored event, so the seed given to add() decides what the first poll logs. Later
// tests cover restart, poisoned locks, order and timing, and the number of database accesses.
class StatusMonitor : public test::BotFleetApp {
 protected:
  // A registry row for `slug` on the fleet's port; `last_event` seeds its log.
  std::string add(const std::string& name, const std::string& slug, const std::string& last_event = "",
                  const std::string& symbol = "") {
    // "bot-a" is the bot the fleet already has at its base address; any other slug has to be added
    // to the fleet first.
    const std::string url = slug == "bot-a" ? fleet->base_url() : fleet->add_slug(slug);
    exec("INSERT INTO bot_instances (name, base_url, symbol) VALUES ('" + name + "', '" + url + "', " +
         (symbol.empty() ? "NULL" : "'" + symbol + "'") + ")");
    // The row just inserted has the highest id. It is returned as text, the form in which
    // bot_events and the status records hold it.
    const std::string id = std::to_string(count("SELECT MAX(id) FROM bot_instances"));
    if (!last_event.empty())
      exec("INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('" + id + "', '" + last_event +
           "', '2026-12-01 00:00:00')");
    return id;
  }
  Json poll_all_now() {
    const auto answer = call("get_all_bot_statuses");
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the result is a null Json with size 0, so the size check in the calling test
    // stops it there.
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? Json::parse(answer.json) : Json();
  }
  // (event_type, details) of a bot, oldest first.
  std::vector<std::pair<std::string, Json>> events(const std::string& id) {
    std::vector<std::pair<std::string, Json>> found;
    // The database lock is held until the function returns, so a caller must not hold it already.
    // NULL details come back as a null Json, which keeps them apart from an empty text.
    auto db = state().db.lock();
    SQLite::Statement query((*db)->raw(), "SELECT event_type, details FROM bot_events WHERE bot_id = ?1 ORDER BY id");
    query.bind(1, id);
    while (query.executeStep())
      found.emplace_back(query.getColumn(0).getString(),
                         query.getColumn(1).isNull() ? Json() : Json(query.getColumn(1).getString()));
    return found;
  }
  std::vector<std::string> event_types(const std::string& id) {
    std::vector<std::string> types;
    for (const auto& [type, _] : events(id)) types.push_back(type);
    return types;
  }
  std::int64_t now = 0;
  void at(std::int64_t second) {
    // Tests name absolute seconds and the clock takes steps: at(30) after at(29) moves it by one
    // second. The seconds of a test must therefore not go backwards.
    clock.step(std::chrono::seconds(second - now));
    now = second;
  }
};

// One step of a timeline: the bot's behaviour from second `at` on, and what both records must hold
// in full after that poll, not just what it added.
struct Poll {
  std::int64_t at;
  Verhalten verhalten;
  std::vector<std::string> events;  // the bot's event types after the poll
  Activity activity;                // the bot activity after the poll
};

TEST_F(StatusMonitor, ChangesAreLoggedAtOnceAndReportedAfterThirtySeconds) {
  const Activity offline = {{"bot_offline", {{"name", "Alpha"}}}};
  // Both bots are seeded as online. In the first timeline the poll at 0 logs "offline" at once,
  // the activity follows at 30 and is not repeated at 40. In the second the bot is lost at 100 and
  // back at 120, after only 20 s. Both changes are in the event log, but the activity stays empty
  // even at 170, because the bot is again in the state it had before.
  const std::vector<std::pair<std::string, std::vector<Poll>>> timelines = {
      {"offline for good",
       {{0, Verhalten::close, {"online", "offline"}, {}},
        {10, Verhalten::close, {"online", "offline"}, {}},
        {20, Verhalten::close, {"online", "offline"}, {}},
        {30, Verhalten::close, {"online", "offline"}, offline},
        {40, Verhalten::close, {"online", "offline"}, offline}}},
      {"back at 20 s",
       {{100, Verhalten::close, {"online", "offline"}, {}},
        {110, Verhalten::close, {"online", "offline"}, {}},
        {120, Verhalten::answer, {"online", "offline", "online"}, {}},
        {130, Verhalten::answer, {"online", "offline", "online"}, {}},
        {170, Verhalten::answer, {"online", "offline", "online"}, {}}}},
  };
  for (const auto& [name, polls] : timelines) {
    SCOPED_TRACE(name);
    // The clock and the application carry on between timelines, so rows are wiped and the slug is
    // new each time: "alpha-0", then "alpha-100".
    exec("DELETE FROM bot_instances; DELETE FROM bot_events; DELETE FROM activity_log");
    const auto id = add("Alpha", "alpha-" + std::to_string(polls.front().at), "online");
    const std::string slug = "alpha-" + std::to_string(polls.front().at);
    for (const auto& p : polls) {
      SCOPED_TRACE(p.at);
      at(p.at);
      fleet->switch_slug(slug, p.verhalten);
      const auto statuses = poll_all_now();
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses[0]["reachable"], p.verhalten == Verhalten::answer);
      EXPECT_EQ(event_types(id), p.events);
      EXPECT_EQ(bot_activity(), p.activity);
    }
  }
}

TEST_F(StatusMonitor, ConfirmedChangesOfOnePassGoInOneEntryEach) {
  const auto alpha = add("Alpha", "alpha", "online");
  const auto beta = add("Beta", "beta", "online");
  // Gamma has no earlier event, so its first answer counts as a change to online, which is later
  // reported like any other.
  const auto gamma = add("Gamma", "gamma");
  const auto delta = add("Delta", "delta", "online");
  exec("UPDATE bot_instances SET sort_order = 1 WHERE id = " + alpha);  // list order: Beta, Gamma, Delta, Alpha
  for (const auto* slug : {"alpha", "beta", "delta"}) fleet->switch_slug(slug, Verhalten::close);

  poll_all_now();
  EXPECT_EQ(event_types(gamma), (std::vector<std::string>{"online"}));
  EXPECT_EQ(event_types(alpha), (std::vector<std::string>{"online", "offline"}));
  // One second short of the limit: the changes seen at 0 are logged but not yet reported.
  at(29);
  poll_all_now();
  EXPECT_TRUE(bot_activity().empty());
  at(30);
  fleet->switch_slug("delta", Verhalten::answer);  // back before it was confirmed
  poll_all_now();
  // Two bots lost in the same pass share one entry with count and names, in list order and not in
  // order of creation. A single bot gets the singular kind with just its name. Delta came back in
  // this very pass and appears in neither.
  EXPECT_EQ(bot_activity(), (Activity{{"bots_offline", {{"count", 2}, {"names", "Beta, Alpha"}}},
                                      {"bot_online", {{"name", "Gamma"}}}}));
  EXPECT_EQ(event_types(delta), (std::vector<std::string>{"online", "offline", "online"}));
  EXPECT_EQ(event_types(beta), (std::vector<std::string>{"online", "offline"}));
}

TEST_F(StatusMonitor, StatusRecordAndRefusedPassword) {
  const auto alpha = add("Alpha", "bot-a", "", "ETH");
  const auto beta = add("Beta", "beta", "", "SOL");
  // The reply is partly normalised: "usdc" becomes "USDC" and the number 64000.5 the text
  // "64000.5", while the symbol "btc" stays as sent and the leverage stays an integer. The unknown
  // field "zirpel" does not reach the record.
  fleet->set_status("beta", R"({"running":true,"symbol":"btc","waehrung":"usdc","leverage":7,"balance":12.5,
      "log":[{"time":"t","msg":"m","type":"info"}],"entry":64000.5,"zirpel":{"angemeldet":true}})");
  fleet->switch_slug("bot-a", Verhalten::unauthorized);
  // An ordered parse keeps the keys as they were sent; the plain Json type would sort them and the
  // check of the field order below would mean nothing.
  const auto statuses = OrderedJson::parse(call("get_all_bot_statuses").json);
  ASSERT_EQ(statuses.size(), 2u);

  std::vector<std::string> keys;
  for (const auto& [key, _] : statuses[1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "symbol", "running", "paused", "position", "entry",
                                            "balance", "waehrung", "heartbeat", "log", "size", "liq_price", "pnl_usdt",
                                            "pnl_pct", "leverage", "sl_pct", "reserve_pct", "timeframe", "reachable",
                                            "error", "last_checked"}));
  const auto& up = statuses[1];
  EXPECT_EQ(up["id"], beta);
  EXPECT_EQ(up["symbol"], "btc");
  EXPECT_EQ(up["waehrung"], "USDC");
  EXPECT_TRUE(up["leverage"].is_number_integer());
  EXPECT_EQ(up["leverage"], 7);
  EXPECT_EQ(up["entry"], "64000.5");
  EXPECT_EQ(up["log"].dump(), R"([{"time":"t","msg":"m","type":"info"}])");
  EXPECT_EQ(up["error"], nullptr);
  EXPECT_EQ(up["last_checked"].get<std::string>().size(), 20u);

  const auto& refused = statuses[0];
  EXPECT_EQ(refused["id"], alpha);
  EXPECT_EQ(refused["reachable"], false);
  EXPECT_EQ(refused["error"], "Bot antwortet mit 401 Unauthorized");
  EXPECT_EQ(refused["symbol"], "ETH");  // the registry's
  // Without a usable reply the log is an empty array rather than null, whereas plain values such
  // as the leverage are null.
  EXPECT_EQ(refused["log"], OrderedJson::array());
  EXPECT_EQ(refused["leverage"], nullptr);
  // A bot that answers with 401 is logged as offline like one that cannot be reached, with the
  // error text as details. An online event has no details.
  EXPECT_EQ(events(alpha), (std::vector<std::pair<std::string, Json>>{{"offline", "Bot antwortet mit 401 Unauthorized"}}));
  EXPECT_EQ(events(beta), (std::vector<std::pair<std::string, Json>>{{"online", nullptr}}));

  // Without a symbol in the reply the registry's symbol shows.
  fleet->set_status("beta", R"({"running":true})");
  EXPECT_EQ(OrderedJson::parse(call("get_all_bot_statuses").json)[1]["symbol"], "SOL");
}

TEST_F(StatusMonitor, RestartSeedsTheTracksFromTheEventLog) {
  const auto alpha = add("Alpha", "alpha", "online");
  const auto beta = add("Beta", "beta", "online");
  fleet->switch_slug("alpha", Verhalten::close);
  poll_all_now();
  at(30);
  poll_all_now();
  ASSERT_EQ(bot_activity(), (Activity{{"bot_offline", {{"name", "Alpha"}}}}));

  // A new process: fresh tracks, the same file.
  auto restarted = app.fresh_state(clock.clock());
  // The last poll comes 80 s after the first one of the new state, well past the 30 s limit. If
  // the tracks started empty, Alpha's loss would count as new and be logged and reported again.
  for (const std::int64_t second : {40, 80, 120}) {
    at(second);
    // Called directly with the restarted state, since call() goes through the application and its
    // old tracks.
    const auto statuses = get_all_bot_statuses(*restarted);
    ASSERT_TRUE(statuses);
    ASSERT_EQ(statuses->size(), 2u);
  }
  EXPECT_EQ(bot_activity().size(), 1u);
  EXPECT_EQ(event_types(alpha), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(event_types(beta), (std::vector<std::string>{"online"}));
}

TEST_F(StatusMonitor, PoisonedLocksRecordNothing) {
  const auto alpha = add("Alpha", "alpha");
  // The exception unwinds while the guard is alive, and that is what poisons the lock.
  try {
    auto held = state().reachability_tracks.lock();
    throw std::runtime_error("Abbruch unter der Sperre");
  } catch (const std::runtime_error&) {
  }
  // With only the tracks poisoned, the poll still answers with correct statuses; it just leaves
  // the event log alone.
  const auto statuses = poll_all_now();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["reachable"], true);
  EXPECT_TRUE(events(alpha).empty());

  test::poison_db_lock(state());
  // With the database lock poisoned the command itself fails, because the list of bots cannot be
  // read.
  const auto refused = call("get_all_bot_statuses");
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
  // Recording is called directly, as the command no longer gets that far. It has to return without
  // throwing and without writing.
  record_online_changes({unreachable_bot_status(BotInstance{.id = 1, .name = "Alpha"}, "weg")}, state());
  // The application's connection is behind the poisoned lock, so the count is read through a
  // connection of its own.
  SQLite::Database file(app.database_file().string());
  EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM bot_events").getInt64(), 0);
}

TEST_F(StatusMonitor, OrderAndTiming) {
  const auto slow = add("Langsam", "langsam");
  const auto fast = add("Schnell", "schnell");
  const auto middle = add("Mittel", "mittel");
  // The replies arrive as Schnell, Mittel (300 ms), Langsam (600 ms), yet the list must keep the
  // registry's order.
  fleet->set_status("langsam", R"({"running":true})", 600ms);
  fleet->set_status("mittel", R"({"running":true})", 300ms);
  auto statuses = poll_all_now();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{statuses[0]["id"], statuses[1]["id"], statuses[2]["id"]}),
            (std::vector<std::string>{slow, fast, middle}));

  // A stalled bot bounds the call at its own limit.
  fleet->switch_slug("mittel", Verhalten::stall);
  // Real time is measured here, because the stepped clock stands still during a poll.
  const auto start = std::chrono::steady_clock::now();
  statuses = poll_all_now();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_TRUE(statuses[2]["error"].get<std::string>().starts_with("Bot nicht erreichbar: ")) << statuses[2];
  EXPECT_EQ(statuses[0]["reachable"], true);
  // The lower bound shows that the stalled bot was really waited for, the upper one that the wait
  // ends. Langsam's status stays good in the same pass.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
}

TEST_F(StatusMonitor, InactiveBotsAndTheSingleStatus) {
  const auto alpha = add("Alpha", "alpha");
  ASSERT_TRUE(call("toggle_bot", {{"id", std::stoll(alpha)}, {"active", false}}).ok);
  EXPECT_EQ(poll_all_now(), Json::array());
  // An inactive bot is not merely left out of the list: no request is sent to it.
  EXPECT_EQ(fleet->service().hits("/alpha/status"), 0u);

  // The single status does ask an inactive bot, which accounts for the one hit.
  const auto answer = call("get_bot_monitor_status", {{"botId", std::stoll(alpha)}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(Json::parse(answer.json)["reachable"], true);
  EXPECT_EQ(fleet->service().hits("/alpha/status"), 1u);
  fleet->switch_slug("alpha", Verhalten::close);
  EXPECT_EQ(Json::parse(call("get_bot_monitor_status", {{"botId", std::stoll(alpha)}}).json)["reachable"], false);
  // The bot was seen first reachable, then not. A pass over all bots would have logged that; the
  // single status records nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_events"), 0);
  EXPECT_TRUE(bot_activity().empty());
  EXPECT_EQ(call("get_bot_monitor_status", {{"botId", 999}}).error(), "unbekannter Bot");
}

// Counts, on the app's connection, the commits and the statements that read
// the event log, for as long as it lives.
class StatementCounter {
 public:
  explicit StatementCounter(AppState& state) : state_(state) {
    auto db = state_.db.lock();
    sqlite3* handle = (*db)->handle();
    // The comma expression counts and then returns 0. Any other value would make SQLite turn the
    // commit into a rollback.
    sqlite3_commit_hook(handle, [](void* self) { return ++static_cast<StatementCounter*>(self)->commits, 0; }, this);
    // For this trace event the last argument is the SQL text. Only statements that start with an
    // upper-case SELECT and mention bot_events count, so inserts into that table do not.
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, [](unsigned, void* self, void*, void* sql) {
      if (std::string_view(static_cast<const char*>(sql)).starts_with("SELECT") &&
          std::string_view(static_cast<const char*>(sql)).find("bot_events") != std::string_view::npos)
        ++static_cast<StatementCounter*>(self)->event_reads;
      return 0;
    }, this);
  }
  // Both hooks hold a pointer to this object, so they must be removed before it goes; a later
  // statement would otherwise write to freed memory. The destructor takes the database lock
  // itself, so its scope must not end while that lock is held.
  ~StatementCounter() {
    auto db = state_.db.lock();
    sqlite3_commit_hook((*db)->handle(), nullptr, nullptr);
    sqlite3_trace_v2((*db)->handle(), 0, nullptr, nullptr);
  }
  int commits = 0;
  int event_reads = 0;

 private:
  AppState& state_;
};

TEST_F(StatusMonitor, APassReadsTheEventLogOnceAndCommitsOnce) {
  const auto alpha = add("Alpha", "alpha", "offline");
  const auto beta = add("Beta", "beta", "online");
  const auto gamma = add("Gamma", "gamma");
  const auto delta = add("Delta", "delta", "online");
  fleet->switch_slug("beta", Verhalten::close);
  fleet->switch_slug("gamma", Verhalten::close);
  {
    // Created only after the rows are in place, because every insert from add() would count as a
    // commit of its own.
    StatementCounter counter(state());
    const auto statuses = poll_all_now();
    ASSERT_EQ(statuses.size(), 4u);
    // Four bots but a single read, so the newest events are fetched together, and the three new
    // events share one transaction.
    EXPECT_EQ(counter.event_reads, 1);
    EXPECT_EQ(counter.commits, 1);
  }
  // Each bot's own newest event decided: three changed, Delta stayed online.
  EXPECT_EQ(event_types(alpha), (std::vector<std::string>{"offline", "online"}));
  EXPECT_EQ(event_types(beta), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(event_types(gamma), (std::vector<std::string>{"offline"}));
  EXPECT_EQ(event_types(delta), (std::vector<std::string>{"online"}));

  // More bots than are polled at once: every one answers, in registry order.
  std::vector<std::string> ids = {alpha, beta, gamma, delta};
  // Fills the list up to kPollsAtOnce + 3 bots, so at least three must wait until others have
  // finished.
  for (std::size_t i = ids.size(); i < kPollsAtOnce + 3; ++i) ids.push_back(add("Bot " + std::to_string(i), "b" + std::to_string(i)));
  const auto statuses = poll_all_now();
  ASSERT_EQ(statuses.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(statuses[i]["id"], ids[i]);
  EXPECT_EQ(statuses.back()["reachable"], true);
}

TEST_F(StatusMonitor, NewestEventQueryUsesTheIndex) {
  auto db = state().db.lock();
  SQLite::Statement plan((*db)->raw(), "EXPLAIN QUERY PLAN " + std::string(kNewestEvent));
  plan.bind(1, "7");
  std::string details;
  while (plan.executeStep()) details += plan.getColumn(3).getString() + "\n";
  // A covering index would read "USING COVERING INDEX" and not match, so a change to the index or
  // the selected columns can fail this test without the query being slow.
  EXPECT_NE(details.find("USING INDEX idx_bot_events"), std::string::npos) << details;
}

}  // namespace
}  // namespace korvex::bot_registry
