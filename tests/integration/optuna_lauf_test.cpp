// Optimisation runs through the dispatcher against the fake Korvex·Scan, with
// a pinned clock and a short poll pause: the order sent to /start, the
// registration, the events of a scripted run, the closing entry and result,
// failures counted in a row, a stop during a poll, concurrent resumes, and
// the service state with its set-up flag.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/json_text.hpp"
#include "fakes/scan_fake.hpp"
#include "modules/engine/engine_commands.hpp"
#include "modules/optuna_optimizer/optuna_optimizer_commands.hpp"
#include "support/dispatch_call.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::optuna_optimizer {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test::FakeReply;
using test::FakeScanService;
using Stand = FakeScanService::Stand;

// The time of day is 10:30 and not midnight, so the day counts expected below also hold for a
// clock that stands in the middle of a day.
constexpr std::int64_t kJetzt = 1781433000;  // 2026-06-14T10:30:00Z

// Each test gets its own fake service, job table and database. The commands run on the app's
// runtime while the test thread waits for their traces: events, activity entries and the request
// counters of the fake.
class OptunaLauf : public ::testing::Test {
 protected:
  // Both registrations share one table: the engine commands get it directly, the optuna commands
  // through the pointer that settings() fills in. The body runs after all members are built, so
  // using fields declared further down is fine here.
  OptunaLauf() {
    t.app.attach_front_end(&events);
    engine::register_job_commands(registry, tabelle);
    register_optuna_commands(registry, settings());
  }
  // The order matters. Replies still held by a test are released first, so that no poll stays
  // blocked, then the runtime stops while the table, the clock and the recorder still exist, and
  // only then is the recorder detached.
  ~OptunaLauf() override {
    fake.freigeben();
    t.runtime.stop();
    t.app.attach_front_end(nullptr);
  }

  // Each call builds a fresh value, but all of them point to the same table and read the same
  // clock. Settings made for a direct call therefore meet the jobs that the registered commands
  // know. They hold this and &tabelle, so they must not outlive the fixture.
  OptunaSettings settings(std::chrono::milliseconds pause = 5ms) {
    OptunaSettings s;
    s.verfolgung.scan_basis = fake.base_url();
    s.verfolgung.pause = pause;
    s.verfolgung.tabelle = &tabelle;
    s.now_s = [this] { return now_s.load(); };
    return s;
  }

  // Answers with the ok flag and the parsed value. The arguments go through text to turn ordered
  // JSON into the plain kind, while the answer is parsed as ordered JSON, so that a later dump()
  // also checks the order of its keys.
  std::pair<bool, Json> call(const std::string& command, const Json& args) {
    test::Call c(command, nlohmann::json::parse(args.dump()));
    EXPECT_TRUE(dispatch(registry, t.app, c.invocation));
    // A missing answer is turned into a refusal with its own text, so a hanging command fails the
    // caller's comparison instead of ending the test program.
    const auto answer = c.wait();
    if (!answer) return {false, "keine Antwort"};
    return {answer->ok, Json::parse(answer->json)};
  }
  // Gives the job id, or an empty text when the command refused. The expectation records the
  // failure but does not leave the test, because a fatal assertion is not possible in a method
  // that returns a value.
  std::string start(const Json& config) {
    auto [ok, value] = call("optuna_start_optimization", {{"config", config}});
    EXPECT_TRUE(ok) << value.dump();
    return value.is_string() ? value.get<std::string>() : "";
  }
  // The counterpart of start() for refusals: it expects ok to be false and hands back the error
  // text. A value that is not a string comes back as its JSON, so the comparison at the caller
  // fails with something readable.
  std::string fehler(const std::string& command, const Json& args) {
    auto [ok, value] = call(command, args);
    EXPECT_FALSE(ok) << value.dump();
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  Json status(const std::string& id) { return call("optuna_optimization_status", {{"jobId", id}}).second; }
  // Waits for the job's last event (sent after its closing entry) and
  // answers the record the table then holds.
  Json ende(const std::string& id) {
    // The wait looks at the newest event of this job only. If it runs out, the failure is recorded
    // with the id and the record is still returned as it stands, so the caller's checks show how
    // far the job came.
    EXPECT_TRUE(test::eventually([&] {
      const auto alle = ereignisse(id);
      return !alle.empty() && alle.back()["status"] != "running";
    })) << id;
    return status(id);
  }
  // Reads through a connection of its own instead of the app's locked one, which is why it still
  // works after a test has poisoned the database lock. Ordering by id gives the order of
  // insertion, so back() is the newest entry.
  std::vector<std::string> eintraege() {
    SQLite::Database db(t.database_file().string());
    SQLite::Statement q(db, "SELECT message FROM activity_log WHERE category = 'optimization' ORDER BY id");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  // The recorder collects the events of all jobs in one list, so this picks out those of one id
  // and keeps their order. Each call takes a new snapshot, and a later call may return more.
  std::vector<Json> ereignisse(const std::string& id) {
    std::vector<Json> out;
    for (const auto& p : events.payloads("optuna-progress")) {
      auto j = Json::parse(p);
      if (j["job_id"] == id) out.push_back(j);
    }
    return out;
  }
  // Also uses its own connection. The text for a missing row differs from both stored values, so a
  // flag that was never written cannot pass for "nein".
  std::string setting(const std::string& key) {
    SQLite::Database db(t.database_file().string());
    SQLite::Statement q(db, "SELECT value FROM app_settings WHERE key = ?1");
    q.bind(1, key);
    return q.executeStep() ? q.getColumn(0).getString() : "<keine Zeile>";
  }

  // Members are destroyed in reverse order, so the app goes before the clock, the recorder, the
  // table and the fake that its jobs use. Keep these above t.
  FakeScanService fake;
  engine::JobTabelle tabelle;
  test::EventRecorder events;
  std::atomic<std::int64_t> now_s{kJetzt};
  test::TestApp t;
  CommandRegistry registry;
};

// The fake numbers accepted starts from 1, so this is the id of the first job a test starts. Tests
// that only resume pick other numbers, such as 9 or 100 and up, which no start has handed out.
const std::string kLauf1 = FakeScanService::lauf_id(1);

TEST_F(OptunaLauf, OrderSentToStartAndTheJobRegistered) {
  fake.stand_skript(kLauf1, {Stand::fertig()});
  // The symbol arrives trimmed but in its given case, and the empty list of timeframes is replaced
  // by the default pair, just as the fields left out get their defaults.
  EXPECT_EQ(start({{"symbol", "  sol "}, {"timeframes", Json::array()}}), kLauf1);
  ASSERT_EQ(fake.start_bodies().size(), 1u);
  // Compared as text, so the order of the fields and the explicit nulls for the missing dates are
  // part of what is checked.
  EXPECT_EQ(fake.start_bodies()[0],
            R"({"auftrag":{"symbol":"sol","timeframes":["30m","1h"],"days":365,"train_pct":0.65,"trials":500,)"
            R"("min_trades":60,"min_win_rate":50.0,"seed":42,"date_from":null,"date_to":null}})");
  EXPECT_EQ(fake.requests()[0].header("Content-Type"), "application/json");
  ende(kLauf1);
}

TEST_F(OptunaLauf, DaysFromThePinnedClock) {
  struct Fall {
    Json date_from;
    int days;
  };
  // Worked from the pinned date: 2026-01-01 is 164 days back and gives 166, two more, and
  // 2026-05-17 is 28 days back and gives 30. The pinned day itself is raised to the floor of 30,
  // and ten years are cut to 2400. A future date, another notation, a day that does not exist and
  // null fall back to 365.
  const std::vector<Fall> faelle = {
      {"2026-06-14", 30},   {"2016-06-14", 2400}, {"2026-06-15", 365}, {"10.03.2024", 365},
      {"2026-05-17", 30},   {"2026-01-01", 166},  {"2026-02-30", 365}, {nullptr, 365},
  };
  for (const auto& f : faelle) {
    // The refusal keeps each case short: the order still reaches the fake and can be read there,
    // but no job is registered or followed. The command answers with the service's own text.
    fake.set_start_reply(FakeScanService::refused("genug"));
    EXPECT_EQ(fehler("optuna_start_optimization",
                     {{"config", {{"symbol", "BTC"}, {"date_from", f.date_from}, {"date_to", "bis"}}}}),
              "genug");
    ASSERT_FALSE(fake.start_bodies().empty());
    // The newest body belongs to this case, as the fake keeps those of the earlier rounds too.
    const auto body = Json::parse(fake.start_bodies().back());
    EXPECT_EQ(body["auftrag"]["days"], f.days) << f.date_from;
    EXPECT_EQ(body["auftrag"]["date_from"], f.date_from) << "sent as given";
    EXPECT_EQ(body["auftrag"]["date_to"], "bis");
  }
}

TEST_F(OptunaLauf, QueuePlaceAndMalformedJobIds) {
  fake.set_start_reply(FakeReply::json(R"({"ok":true,"lauf":")" + kLauf1 + R"(","platz":3})"));
  // The first poll is held, so the record read below is still the one written at registration:
  // place 3 in the start reply became "wartet:2", one less.
  fake.stand_skript(kLauf1, {Stand::wartet(3).halten()});
  // With ten trials, one timeframe and a seed_count of 0 the total is 10, so a zero there does not
  // bring the total down to zero.
  start({{"symbol", "ETH"}, {"timeframes", {"1h"}}, {"trials", 10}, {"seed_count", 0}});
  const auto record = status(kLauf1);
  EXPECT_EQ(record.dump(), R"({"job_id":")" + kLauf1 +
                               R"(","stage":"wartet:2","current":0,"total":10,"percent":0.0,"best_holdout_pf":null,)"
                               R"("status":"running","error":null})");

  // This has only hexadecimal digits and lacks the leading "s" of a job id. An id of this form, a
  // number and a missing field all count as no job created, although the service said ok.
  const std::string ohne_s = "0123456789abcdef01234567";
  for (const auto& reply : {R"({"ok":true,"lauf":")" + ohne_s + R"(","platz":0})", std::string(R"({"ok":true,"lauf":5})"),
                            std::string(R"({"ok":true})")}) {
    fake.set_start_reply(FakeReply::json(reply));
    EXPECT_EQ(fehler("optuna_start_optimization", {{"config", {{"symbol", "ETH"}}}}),
              "Korvex·Scan hat keinen Lauf angelegt.")
        << reply;
  }
  EXPECT_EQ(fehler("optuna_optimization_status", {{"jobId", ohne_s}}), "Unbekannter Lauf " + ohne_s + ".");
  // The malformed id was refused locally, so it never became part of a request to the service.
  EXPECT_EQ(fake.stand_zahl(ohne_s), 0u);
}

TEST_F(OptunaLauf, ScriptedRunEventsResultAndEntry) {
  // Each entry answers one poll. Together they cover a wait in the queue, a progress total of 0, a
  // usable total, a running job without progress, and the end.
  fake.stand_skript(kLauf1, {
                                Stand::wartet(2),
                                Stand::laeuft({{"stage", "suche"}, {"current", 10}, {"total", 0}, {"percent", 12.3},
                                               {"best_holdout_pf", nullptr}}),
                                Stand::laeuft({{"stage", "suche"}, {"current", 20}, {"total", 40}, {"percent", 50},
                                               {"best_holdout_pf", 1.25}}),
                                Stand::ohne_fortschritt(),
                                Stand::fertig(),
                            });
  // The result says use_mtf false while the order says true. The answer further down shows true in
  // the same place, so the value from the order wins and the key keeps its position.
  fake.set_ergebnis(kLauf1, FakeReply::json(
                                R"({"ok":true,"ergebnis":{"accepted":true,"use_mtf":false,"summary":{"asset":"SOL","pf_holdout":1.8}}})"));
  start({{"symbol", "sol"}, {"use_mtf", true}});
  EXPECT_EQ(ende(kLauf1)["status"], "done");

  const std::string kopf = R"({"job_id":")" + kLauf1 + R"(",)";
  std::vector<std::string> texte;
  for (const auto& e : ereignisse(kLauf1)) texte.push_back(e.dump());
  // A total of 0 leaves the 20000 set at the start, while 40 replaces it. A poll without progress
  // puts the record back to stage "start" and 20000. The last event takes 1.8 from pf_holdout in
  // the result and sets 100 percent.
  EXPECT_EQ(texte, (std::vector<std::string>{
                       kopf + R"("stage":"wartet:2","current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null})",
                       kopf + R"("stage":"suche","current":10,"total":20000,"percent":12.3,"best_holdout_pf":null,"status":"running","error":null})",
                       kopf + R"("stage":"suche","current":20,"total":40,"percent":50.0,"best_holdout_pf":1.25,"status":"running","error":null})",
                       kopf + R"("stage":"start","current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null})",
                       kopf + R"("stage":"start","current":0,"total":20000,"percent":100.0,"best_holdout_pf":1.8,"status":"done","error":null})",
                   }));
  EXPECT_EQ(call("optuna_optimization_results", {{"jobId", kLauf1}}).second.dump(),
            R"({"accepted":true,"use_mtf":true,"summary":{"asset":"SOL","pf_holdout":1.8}})");
  // The entry names the symbol as it was ordered, "sol", and not the "SOL" of the summary. Its
  // count is the default number of trials.
  EXPECT_EQ(eintraege(), (std::vector<std::string>{R"(t:{"k":"scan_done_ok","p":{"symbol":"sol","count":500}})"}));
  // One poll for each scripted entry: following ends with the finished state, and the result is
  // then fetched once.
  EXPECT_EQ(fake.stand_zahl(kLauf1), 5u);
  EXPECT_EQ(fake.ergebnis_zahl(kLauf1), 1u);
  EXPECT_EQ(fake.abbrechen_zahl(kLauf1), 0u);
}

TEST_F(OptunaLauf, ResultDocumentsAndServiceFailures) {
  struct Fall {
    std::string name;
    Stand stand;
    std::string ergebnis;  // the /ergebnis reply, "" for the default
    std::string status;
    std::string result;  // results answer: value JSON or "!" and the error
    std::string eintrag;  // the entry's key, "" for none
  };
  // Only a JSON true counts as accepted; the text "true", an array and a missing result still end
  // as done but write scan_done_fail. An object without use_mtf gets it from the order, other
  // kinds of value stay as they are. An empty error text is kept, while a missing or numeric one
  // is replaced by the fixed sentence.
  const std::vector<Fall> faelle = {
      {"accepted as a text", Stand::fertig(), R"({"ok":true,"ergebnis":{"accepted":"true","summary":{"pf_holdout":"2"}}})",
       "done", R"({"accepted":"true","summary":{"pf_holdout":"2"},"use_mtf":false})", "scan_done_fail"},
      {"an array result", Stand::fertig(), R"({"ok":true,"ergebnis":[1,{"accepted":true}]})", "done",
       R"([1,{"accepted":true}])", "scan_done_fail"},
      {"no result", Stand::fertig(), R"({"ok":true})", "done", "null", "scan_done_fail"},
      {"result refused", Stand::fertig(), R"({"ok":false,"text":"kein Ergebnis"})", "failed", "!kein Ergebnis", ""},
      {"fehler empty", Stand::fehler(Json("")), "", "failed", "!", ""},
      {"fehler missing", Stand::fehler(std::nullopt), "", "failed", "!Der Scan ist gescheitert.", ""},
      {"fehler a number", Stand::fehler(Json(3)), "", "failed", "!Der Scan ist gescheitert.", ""},
      {"abgebrochen", Stand::abgebrochen(), "", "failed", "!Abgebrochen.", ""},
  };
  unsigned n = 0;
  for (const auto& f : faelle) {
    // The counter runs along with the fake's own numbering, so the script can be set before the
    // start. That start() returns this very id is checked below.
    const auto id = FakeScanService::lauf_id(++n);
    fake.stand_skript(id, {f.stand});
    if (!f.ergebnis.empty()) fake.set_ergebnis(id, FakeReply::json(f.ergebnis));
    // All cases share one database, so the entries are compared by growth: one more for a finished
    // job, none for a failed one.
    const auto vorher = eintraege().size();
    EXPECT_EQ(start({{"symbol", "ada"}, {"trials", 10}}), id);
    const auto record = ende(id);
    EXPECT_EQ(record["status"], f.status) << f.name;
    auto [ok, value] = call("optuna_optimization_results", {{"jobId", id}});
    EXPECT_EQ(ok ? value.dump() : "!" + value.get<std::string>(), f.result) << f.name;
    if (f.status == "failed") {
      // The first character is the "!" marker of the table, not part of the error. The record and
      // the results command must give the same text.
      EXPECT_EQ(record["error"], f.result.substr(1)) << f.name;
    }
    const auto danach = eintraege();
    if (f.eintrag.empty()) {
      EXPECT_EQ(danach.size(), vorher) << f.name;
    } else {
      ASSERT_EQ(danach.size(), vorher + 1) << f.name;
      EXPECT_EQ(danach.back(), R"(t:{"k":")" + f.eintrag + R"(","p":{"symbol":"ada","count":10}})") << f.name;
    }
    // The last event carries the record as the table holds it.
    EXPECT_EQ(ereignisse(id).back(), record) << f.name;
  }
  // A result without a best value keeps none, even after progress had one.
  EXPECT_TRUE(status(FakeScanService::lauf_id(3))["best_holdout_pf"].is_null());
}

TEST_F(OptunaLauf, FailedPollsCountOnlyInARow) {
  const auto weiter = FakeScanService::lauf_id(1);
  // 59 refusals, one success, 59 refusals and a held success make 120 polls. There are 118
  // failures in all but never 60 in a row, so the job must still be running.
  std::vector<Stand> skript(59, Stand::abgelehnt("weg"));
  skript.push_back(Stand::ohne_fortschritt());
  for (int i = 0; i < 59; ++i) skript.push_back(Stand::abgelehnt("weg"));
  skript.push_back(Stand::ohne_fortschritt().halten());
  fake.stand_skript(weiter, skript);
  start({{"symbol", "x"}});
  // Once a reply is held, the 119 before it have been answered and the next one has arrived, so
  // the counts below are stable.
  ASSERT_TRUE(test::eventually([&] { return fake.gehaltene() == 1; }));
  EXPECT_EQ(fake.stand_zahl(weiter), 120u);
  EXPECT_EQ(status(weiter)["status"], "running");
  EXPECT_EQ(ereignisse(weiter).size(), 1u) << "only the one success was shown";

  const auto aus = FakeScanService::lauf_id(2);
  // The last entry of a script repeats, so this one line refuses every poll. The job gives up at
  // the 60th, takes over the text of the refusal and sends no /abbrechen.
  fake.stand_skript(aus, {Stand::abgelehnt("weg")});
  start({{"symbol", "x"}});
  const auto record = ende(aus);
  EXPECT_EQ(record["status"], "failed");
  EXPECT_EQ(record["error"], "weg");
  EXPECT_EQ(fake.stand_zahl(aus), 60u);
  EXPECT_EQ(fake.abbrechen_zahl(aus), 0u);
}

// A stop that arrives while a poll is under way: the poll's progress is kept
// but not shown as running, the last event says "stopped", /abbrechen follows.
TEST_F(OptunaLauf, StopDuringAPollEndsStopped) {
  fake.stand_skript(kLauf1, {Stand::laeuft({{"stage", "suche"}, {"current", 3}, {"total", 9}, {"percent", 33.3}}).halten(),
                             Stand::ohne_fortschritt()});
  start({{"symbol", "sol"}});
  // The stop must come after the poll has reached the fake and before its reply, and only the held
  // reply makes that order certain.
  ASSERT_TRUE(test::eventually([&] { return fake.gehaltene() == 1; }));
  auto [ok, answer] = call("optuna_stop_optimization", {{"jobId", kLauf1}});
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, "stopped");
  // Taken after the stop but before the release, so whatever comes later stems from the reply of
  // the held poll.
  const auto vor_dem_stopp = ereignisse(kLauf1).size();
  fake.freigeben();
  ASSERT_TRUE(test::eventually([&] { return ereignisse(kLauf1).size() > vor_dem_stopp; }));
  // Waited for separately, because the last event can be seen before the cancel request reaches
  // the fake.
  ASSERT_TRUE(test::eventually([&] { return fake.abbrechen_zahl(kLauf1) == 1; }));
  const auto alle = ereignisse(kLauf1);
  EXPECT_EQ(alle.size(), vor_dem_stopp + 1) << "only the last event follows the stop";
  for (std::size_t i = vor_dem_stopp; i < alle.size(); ++i) EXPECT_NE(alle[i]["status"], "running") << alle[i].dump();
  EXPECT_EQ(alle.back()["status"], "stopped");
  EXPECT_EQ(alle.back()["current"], 3) << "the poll's progress is kept";
  EXPECT_EQ(status(kLauf1)["status"], "stopped");
  // The second entry of the script stays unused: no further poll follows once the stop is seen. A
  // stopped job leaves no activity entry either.
  EXPECT_EQ(fake.stand_zahl(kLauf1), 1u);
  EXPECT_TRUE(eintraege().empty());
}

// A finished job seen in the poll under way still fetches its result and
// writes the entry; the stopped job keeps its state and gets no result.
TEST_F(OptunaLauf, StopDuringTheFinishingPollKeepsTheStop) {
  fake.stand_skript(kLauf1, {Stand::fertig().halten()});
  start({{"symbol", "sol"}});
  ASSERT_TRUE(test::eventually([&] { return fake.gehaltene() == 1; }));
  EXPECT_TRUE(call("optuna_stop_optimization", {{"jobId", kLauf1}}).first);
  fake.freigeben();
  // The script has no running state, so the first event to appear is already the last one.
  ASSERT_TRUE(test::eventually([&] { return !ereignisse(kLauf1).empty(); }));
  EXPECT_EQ(ereignisse(kLauf1).back()["status"], "stopped");
  EXPECT_EQ(fake.ergebnis_zahl(kLauf1), 1u);
  // The results command goes by the job's state, which is "stopped" and not "done", so it refuses
  // even though the result was fetched.
  EXPECT_EQ(fehler("optuna_optimization_results", {{"jobId", kLauf1}}), "Der Lauf ist noch nicht fertig.");
  EXPECT_EQ(eintraege(), (std::vector<std::string>{R"(t:{"k":"scan_done_ok","p":{"symbol":"sol","count":500}})"}));
}

// Every round lets eight threads resume the same unknown id at once. Just one of them may begin to
// follow it, yet all must get its record.
TEST_F(OptunaLauf, ConcurrentResumesFollowOnce) {
  constexpr int kLaeufe = 6;
  constexpr int kSeiten = 8;
  for (int l = 0; l < kLaeufe; ++l) {
    const auto id = FakeScanService::lauf_id(100 + l);
    fake.stand_skript(id, {Stand::ohne_fortschritt(), Stand::ohne_fortschritt(), Stand::fertig()});
    // The barrier lets the threads go together, which makes it likely that several find the id
    // missing from the table at the same moment.
    std::barrier los(kSeiten);
    std::vector<std::thread> seiten;
    std::atomic<int> richtig{0};
    for (int s = 0; s < kSeiten; ++s)
      seiten.emplace_back([&] {
        los.arrive_and_wait();
        // Called directly and not through the dispatcher, so that the calls overlap. The settings
        // differ as objects but share the one table that decides who follows.
        auto record = optuna_wiederaufnehmen(t.app, settings(), id);
        if (record && record->job_id == id) ++richtig;
      });
    for (auto& s : seiten) s.join();
    EXPECT_EQ(richtig, kSeiten);
    ende(id);
    // Waiting for this round's entry keeps the list in the order of the rounds, so alle[0] below
    // belongs to the first id.
    ASSERT_TRUE(test::eventually([&] { return eintraege().size() == static_cast<std::size_t>(l + 1); }));
  }
  const auto alle = eintraege();
  EXPECT_EQ(alle.size(), static_cast<std::size_t>(kLaeufe));
  for (int l = 0; l < kLaeufe; ++l) {
    const auto id = FakeScanService::lauf_id(100 + l);
    // A second follower would show up here as extra polls or a second fetch of the result, beyond
    // the three scripted states and the one result.
    EXPECT_EQ(fake.stand_zahl(id), 3u) << id;
    EXPECT_EQ(fake.ergebnis_zahl(id), 1u) << id;
  }
  // A resumed job: count 0, the symbol from the result's summary.
  EXPECT_EQ(alle[0], R"(t:{"k":"scan_done_ok","p":{"symbol":"SOL","count":0}})");
}

TEST_F(OptunaLauf, ResumeAnswersKnownJobsAndRefusesMalformedIds) {
  const auto id = FakeScanService::lauf_id(9);
  fake.stand_skript(id, {Stand::ohne_fortschritt().halten()});
  auto [ok, record] = call("optuna_wiederaufnehmen", {{"jobId", id}});
  ASSERT_TRUE(ok) << record.dump();
  // A resume knows nothing of the order, so the total starts at 0 and the stage at "start".
  EXPECT_EQ(record.dump(), R"({"job_id":")" + id +
                               R"(","stage":"start","current":0,"total":0,"percent":0.0,"best_holdout_pf":null,)"
                               R"("status":"running","error":null})");
  // With the first poll held the record cannot change, so the second resume can be compared with
  // the first one in full.
  ASSERT_TRUE(test::eventually([&] { return fake.gehaltene() == 1; }));
  EXPECT_EQ(call("optuna_wiederaufnehmen", {{"jobId", id}}).second, record) << "known: its record, no second task";
  EXPECT_EQ(fake.stand_zahl(id), 1u);

  // The prefix counts in lower case only. The same id with a capital letter is refused by both
  // commands and never polled.
  const std::string gross = "S" + id.substr(1);
  EXPECT_EQ(fehler("optuna_wiederaufnehmen", {{"jobId", gross}}), "Unbekannter Lauf " + gross + ".");
  EXPECT_EQ(fehler("optuna_optimization_status", {{"jobId", gross}}), "Unbekannter Lauf " + gross + ".");
  EXPECT_EQ(fake.stand_zahl(gross), 0u);
}

TEST_F(OptunaLauf, EngineStatusAndLastJob) {
  const std::string bereit =
      R"({"python":null,"script":null,"optuna_version":null,"required":"","vendor":null,"ready":true,)"
      R"("message":"Korvex·Scan rechnet auf dem Server von Korvex·Core und ist bereit."})";
  // An ok without any job is enough for ready, and the same query stores the flag "ja".
  fake.set_letzter_reply(FakeReply::json(R"({"ok":true})"));
  EXPECT_EQ(call("optuna_engine_status", Json::object()).second.dump(), bereit);
  EXPECT_EQ(setting("engine_bereit"), "ja");
  EXPECT_EQ(call("scan_letzter", Json::object()).second.dump(), R"({"ok":true})");

  // The same refusal has two outcomes: the engine status still succeeds and carries the text as
  // its message, while scan_letzter passes it on as an error.
  fake.set_letzter_reply(FakeScanService::refused("Wartung bis 9 Uhr"));
  EXPECT_EQ(call("optuna_engine_status", Json::object()).second.dump(),
            R"({"python":null,"script":null,"optuna_version":null,"required":"","vendor":null,"ready":false,)"
            R"("message":"Wartung bis 9 Uhr"})");
  EXPECT_EQ(setting("engine_bereit"), "nein");
  EXPECT_EQ(fehler("scan_letzter", Json::object()), "Wartung bis 9 Uhr");

  // The unknown field "mehr" shows that the reply is handed through unchanged instead of being
  // rebuilt from known fields.
  const std::string letzter = R"({"ok":true,"lauf":")" + kLauf1 + R"(","status":"laeuft","auftrag":{"symbol":"sol"},"mehr":1})";
  fake.set_letzter_reply(FakeReply::json(letzter));
  EXPECT_EQ(call("scan_letzter", Json::object()).second.dump(), letzter);
  ASSERT_EQ(fake.requests().back().body, "{}");

  test::poison_db_lock(*t.app.state());
  fake.set_letzter_reply(FakeScanService::refused("weg"));
  auto [ok, answer] = call("optuna_engine_status", Json::object());
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer["message"], "weg");
  EXPECT_EQ(setting("engine_bereit"), "nein") << "kept: the broken lock skips the write";
  // This is the telling half: "nein" was stored already, so only a ready answer that leaves it in
  // place proves that the write was skipped.
  fake.set_letzter_reply(FakeReply::json(R"({"ok":true})"));
  EXPECT_EQ(call("optuna_engine_status", Json::object()).second["ready"], true);
  EXPECT_EQ(setting("engine_bereit"), "nein");
}

TEST_F(OptunaLauf, BrokenDatabaseLockSkipsOnlyTheEntry) {
  fake.stand_skript(kLauf1, {Stand::fertig()});
  // Broken before the start, so the closing entry meets the poisoned lock. The job itself lives in
  // the table and not in the database, hence it still ends as done.
  test::poison_db_lock(*t.app.state());
  start({{"symbol", "sol"}});
  EXPECT_EQ(ende(kLauf1)["status"], "done");
  ASSERT_TRUE(test::eventually([&] { return !ereignisse(kLauf1).empty(); }));
  EXPECT_EQ(ereignisse(kLauf1).back()["status"], "done");
  EXPECT_TRUE(eintraege().empty());
}

// A job table left broken mid-run: the tracking ends with a warning naming
// the table, the program goes on, and the commands answer the same name.
TEST_F(OptunaLauf, BrokenJobTableEndsTheTrackingOnly) {
  // Installed before the start so that the warning cannot be missed.
  test::LogCapture log({scan_dienst::kLogTarget});
  fake.stand_skript(kLauf1, {Stand::ohne_fortschritt().halten()});
  start({{"symbol", "sol"}});
  ASSERT_TRUE(test::eventually([&] { return fake.gehaltene() == 1; }));
  // Broken while the poll is held, so the tracking meets the broken table when it handles that
  // reply, and not earlier at registration.
  tabelle.sperre_brechen();
  fake.freigeben();
  ASSERT_TRUE(test::eventually([&] { return log.text().find("Job-Tabelle") != std::string::npos; })) << log.text();
  EXPECT_NE(log.text().find("Scan-Lauf " + kLauf1 + " nicht mehr verfolgt: Job-Tabelle"), std::string::npos);
  EXPECT_EQ(fehler("optuna_optimization_status", {{"jobId", kLauf1}}), "Job-Tabelle");
  EXPECT_EQ(fake.stand_zahl(kLauf1), 1u);
}

}  // namespace
}  // namespace korvex::optuna_optimizer
