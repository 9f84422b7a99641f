// The job table: every transition as one table of steps with the record and
// result after each, the stop racing a finishing poll, and a broken lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modules/engine/job_tabelle.hpp"

namespace korvex::engine {
namespace {

using Json = nlohmann::ordered_json;

// Drives a JobTabelle through its calls and compares what it reports with expected texts. The
// first test walks one job through a fixed sequence, reading back record and result after each
// step; the others cover ids that were never registered, the number form of the percentage, a stop
// and a finish on two threads, and a lock that was broken. A job must be registered before
// progress, finish or failure has an effect on it. This id is shared by the tests, but each test
// builds its own table.
const std::string kId = "s0123456789abcdef01234567";

// One call on the table and the state it must leave behind; the name labels a failed comparison.
struct Schritt {
  std::string name;
  std::function<void(JobTabelle&)> tun;
  std::string record;   // the record's JSON after the step, "" for none
  std::string ergebnis;  // job_ergebnis: the value's JSON or "!" and the error
};

// The leading "!" keeps an error apart from a value, since no JSON text starts with it.
std::string ergebnis_text(JobTabelle& t) {
  auto e = t.job_ergebnis(kId);
  return e ? e->dump() : "!" + e.error();
}

// Goes through the ordered JSON form of the record, so names, member order and number format are
// compared along with the values.
std::string record_text(JobTabelle& t) {
  auto r = t.job_fortschritt(kId);
  return r ? Json(*r).dump() : "";
}

// Puts the members shared by the expected records in front; rest carries the remaining ones as
// ready JSON text without braces.
std::string rec(const std::string& stage, const std::string& rest) {
  return R"({"job_id":")" + kId + R"(","stage":")" + stage + R"(",)" + rest + "}";
}

TEST(JobTabelle, TransitionsInOrder) {
  OptimizationProgress laufend;
  // A foreign id on purpose: after the progress step the record must still carry kId, not the id
  // that came with the update.
  laufend.job_id = "anderer";
  laufend.stage = "trial";
  laufend.current = 7;
  laufend.total = 99;
  laufend.percent = 12.3f;
  laufend.best_holdout_pf = 1.5;
  laufend.status = "running";

  const std::string leer = rec("start", R"("current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null)");
  // Each step starts from what the one before left, so moving or inserting one changes the texts
  // after it. Places 0 and 1 both read "start", and from place 2 on the stage shows the place less
  // one: 3 gives "wartet:2". Finishing sets percent to 100 and overwrites the earlier 1.5 with the
  // passed nullopt, but keeps stage and counters. A late poll after a stop still updates stage,
  // counters and percent, while its "running" does not replace "stopped". Only registering anew
  // clears a final status; job_eintragen_falls_neu leaves it.
  const std::vector<Schritt> schritte = {
      {"empty table", [](JobTabelle&) {}, "", "!Unbekannter Lauf " + kId + "."},
      {"place 0", [](JobTabelle& t) { t.job_anmelden(kId, 20000, 0); }, leer, "!Der Lauf ist noch nicht fertig."},
      {"place 1", [](JobTabelle& t) { t.job_anmelden(kId, 20000, 1); }, leer, "!Der Lauf ist noch nicht fertig."},
      {"place 2", [](JobTabelle& t) { t.job_anmelden(kId, 20000, 2); },
       rec("wartet:1", R"("current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"place 3", [](JobTabelle& t) { t.job_anmelden(kId, 20000, 3); },
       rec("wartet:2", R"("current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"progress", [&](JobTabelle& t) { t.job_fortschritt_setzen(kId, laufend); },
       rec("trial", R"("current":7,"total":99,"percent":12.3,"best_holdout_pf":1.5,"status":"running","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"done", [](JobTabelle& t) { t.job_fertig(kId, std::nullopt, Json{{"a", 1}}); },
       rec("trial", R"("current":7,"total":99,"percent":100.0,"best_holdout_pf":null,"status":"done","error":null)"),
       R"({"a":1})"},
      {"failing a done job", [](JobTabelle& t) { t.job_gescheitert(kId, "zu spät"); },
       rec("trial", R"("current":7,"total":99,"percent":100.0,"best_holdout_pf":null,"status":"done","error":null)"),
       R"({"a":1})"},
      {"stop on done keeps the result", [](JobTabelle& t) { ASSERT_TRUE(t.job_stoppen(kId)); },
       rec("trial", R"("current":7,"total":99,"percent":100.0,"best_holdout_pf":null,"status":"stopped","error":null)"),
       R"({"a":1})"},
      {"re-registering resets", [](JobTabelle& t) { t.job_eintragen("start", kId, 0); },
       rec("start", R"("current":0,"total":0,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"stop while running", [](JobTabelle& t) { ASSERT_TRUE(t.job_stoppen(kId)); },
       rec("start", R"("current":0,"total":0,"percent":0.0,"best_holdout_pf":null,"status":"stopped","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"done after a stop is a no-op", [](JobTabelle& t) { t.job_fertig(kId, 2.0, Json{{"b", 2}}); },
       rec("start", R"("current":0,"total":0,"percent":0.0,"best_holdout_pf":null,"status":"stopped","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"a late poll keeps the stop", [&](JobTabelle& t) { t.job_fortschritt_setzen(kId, laufend); },
       rec("trial", R"("current":7,"total":99,"percent":12.3,"best_holdout_pf":1.5,"status":"stopped","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"fresh again", [](JobTabelle& t) { t.job_eintragen("start", kId, 5); },
       rec("start", R"("current":0,"total":5,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null)"),
       "!Der Lauf ist noch nicht fertig."},
      {"failed", [](JobTabelle& t) { t.job_gescheitert(kId, "Der Scan ist gescheitert."); },
       rec("start", R"("current":0,"total":5,"percent":0.0,"best_holdout_pf":null,"status":"failed","error":"Der Scan ist gescheitert.")"),
       "!Der Scan ist gescheitert."},
      {"done after failing is a no-op", [](JobTabelle& t) { t.job_fertig(kId, 1.0, Json(nullptr)); },
       rec("start", R"("current":0,"total":5,"percent":0.0,"best_holdout_pf":null,"status":"failed","error":"Der Scan ist gescheitert.")"),
       "!Der Scan ist gescheitert."},
      {"register if absent keeps a present job",
       [](JobTabelle& t) { EXPECT_FALSE(t.job_eintragen_falls_neu("start", kId, 0).second); },
       rec("start", R"("current":0,"total":5,"percent":0.0,"best_holdout_pf":null,"status":"failed","error":"Der Scan ist gescheitert.")"),
       "!Der Scan ist gescheitert."},
  };

  JobTabelle t;
  for (const auto& s : schritte) {
    // A failed ASSERT inside a step leaves just its lambda, so the two comparisons below still
    // run.
    s.tun(t);
    EXPECT_EQ(record_text(t), s.record) << s.name;
    EXPECT_EQ(ergebnis_text(t), s.ergebnis) << s.name;
  }
}

TEST(JobTabelle, UnknownIds) {
  JobTabelle t;
  // An id the table does not know counts as stopped; once registered below, the same id reads as
  // not stopped.
  EXPECT_TRUE(t.job_gestoppt(kId));
  EXPECT_EQ(t.job_status(kId).error(), "Unbekannter Lauf " + kId + ".");
  EXPECT_EQ(t.job_stoppen("x y").error(), "Unbekannter Lauf x y.");
  EXPECT_FALSE(t.job_fortschritt_setzen(kId, OptimizationProgress{}));
  // Finishing or failing an unknown job is ignored and must not create a record, which the empty
  // lookup afterwards shows.
  t.job_fertig(kId, 1.0, Json::object());
  t.job_gescheitert(kId, "f");
  EXPECT_FALSE(t.job_fortschritt(kId));
  auto [record, neu] = t.job_eintragen_falls_neu("start", kId, 0);
  EXPECT_TRUE(neu);
  EXPECT_EQ(record.status, "running");
  EXPECT_FALSE(t.job_gestoppt(kId));
}

TEST(JobTabelle, PercentInItsShortestFloatForm) {
  OptimizationProgress p;
  p.percent = 12.3f;
  // Widened to double, 12.3f would read 12.300000190734863; the dump has to give the short float
  // text instead.
  EXPECT_EQ(Json(p)["percent"].dump(), "12.3");
  p.percent = 100.0f / 3;  // widened, this float reads 33.33333206176758
  EXPECT_EQ(Json(p)["percent"].dump(), "33.333332");
}

// A stop and the end of a poll race many times: a job never says "done"
// after it said "stopped", and a stop always wins or loses as a whole.
TEST(JobTabelle, StopAgainstDoneNeverEndsDoneAfterStopped) {
  for (int runde = 0; runde < 300; ++runde) {
    JobTabelle t;
    t.job_anmelden(kId, 10, 0);
    // Holds both threads in their loops until the main thread is about to finish the job, so that
    // the calls overlap as closely as possible.
    std::atomic<bool> los{false};
    // Touched by the observer thread alone, so it needs no atomic.
    bool gestoppt_gesehen = false;
    std::thread stopper([&] {
      while (!los) {
      }
      ASSERT_TRUE(t.job_stoppen(kId));
    });
    std::thread beobachter([&] {
      while (!los) {
      }
      for (int i = 0; i < 200; ++i) {
        // The dereference relies on the job being registered before the threads start and on no
        // call here removing it.
        const auto status = t.job_fortschritt(kId)->status;
        if (status == "stopped") gestoppt_gesehen = true;
        if (gestoppt_gesehen) {
          ASSERT_NE(status, "done") << "runde " << runde;
        }
      }
    });
    los = true;
    // The main thread is the second racer. Whichever call comes first, the final status is
    // "stopped": a stop overrides "done", and finishing after a stop does nothing.
    t.job_fertig(kId, 1.2, Json{{"r", runde}});
    stopper.join();
    beobachter.join();
    // Read after both joins, so record and result no longer change and can be checked against each
    // other.
    const auto ende = *t.job_fortschritt(kId);
    EXPECT_EQ(ende.status, "stopped");
    auto ergebnis = t.job_ergebnis(kId);
    // Done first, then stopped: the result stays; stopped first: none arrives.
    if (ergebnis) {
      EXPECT_EQ(ende.percent, 100.0f);
    } else {
      EXPECT_EQ(ergebnis.error(), "Der Lauf ist noch nicht fertig.");
    }
  }
}

TEST(JobTabelle, BrokenLockNamesTheTable) {
  JobTabelle t;
  t.job_anmelden(kId, 1, 0);
  t.sperre_brechen();
  try {
    t.job_status(kId);
    // Reached if job_status returns normally; FAIL records the failure and returns, so the handler
    // below does not swallow it.
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Job-Tabelle");
  }
  // With the lock broken, job_gestoppt gives no answer at all, not even the true it has for
  // unknown ids.
  EXPECT_THROW(t.job_gestoppt(kId), std::runtime_error);
}

}  // namespace
}  // namespace korvex::engine
