// Optimisation orders through the real program's POST /ipc against the fake
// Korvex·Scan: how the order argument is read, the checks in their order, the
// days the order covers by today's date, and a scripted run followed on the
// page's event stream to its closing entry.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "browser_shell_session.hpp"
#include "event_stream_reader.hpp"
#include "fakes/scan_fake.hpp"
#include "support/ipc_page.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeScanService;
using Stand = FakeScanService::Stand;

// Sends optimisation orders to the running program and checks both ends: what the page gets back,
// and which bodies reached the fake scan service. An order passes the argument reader first, then
// the value checks, and only then is it sent, so a refused order must leave the list of start
// bodies empty. Where only the sent body matters, the fake is told to refuse with \"genug\", which
// ends the order after its body was recorded. The last test follows a run through the event stream
// into the results and the database.
constexpr const char* kLead = "invalid args `config` for command `optuna_start_optimization`: ";

// The members build on each other in the order of their declaration: the launch data need the
// fake's address and the folder, the process needs the launch data, the session needs the process,
// and the page needs the session's port and token. Moving one of them breaks the constructor.
class OptunaIpc : public ::testing::Test {
 protected:
  OptunaIpc()
      : launch{.data_dir = tmp / "daten",
               .extra_args = {},
               .env = [this] {
                 // The process gets the shared keyring session's environment, with the scan
                 // service's address added to it.
                 auto env = test::KeyringSession::shared().environment();
                 env.emplace_back("KORVEX_URL_SCAN", fake.base_url());
                 return env;
               }()},
        process(launch),
        session(bereit(process)),
        page("http://127.0.0.1:" + std::to_string(session.port) + "/?token=" + session.token) {}
  ~OptunaIpc() override { fake.freigeben(); }

  // Waits for the ready line on stderr before the session is taken. The check is an EXPECT because
  // GoogleTest's fatal assertions can't be used in a function that returns a value.
  static test::BrowserSession bereit(test::KorvexProcess& p) {
    EXPECT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
    return test::BrowserSession::of(p);
  }

  // The error text of a refused call (and that it was refused).
  std::string fehler_text(const std::string& body) {
    const auto [status, answer] = page.call_text("optuna_start_optimization", body);
    EXPECT_NE(status, 200) << body;
    // An answer that is not a string is dumped as JSON, so a failed comparison still shows what
    // came back.
    return answer.is_string() ? answer.get<std::string>() : answer.dump();
  }

  // Pads with zeros to the form YYYY-MM-DD, so 5 March 2024 becomes 2024-03-05.
  static std::string tag(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
  }

  FakeScanService fake;
  test::TempDir tmp;
  test::KorvexLaunch launch;
  // Before the program: it ends the stream when it stops, so the reader can be joined.
  std::optional<test::StreamReader> stream;
  test::KorvexProcess process;
  test::BrowserSession session;
  test::IpcPage page;
};

TEST_F(OptunaIpc, OrderArgumentReader) {
  struct Fall {
    std::string body;
    std::string fehler;
  };
  // The bodies are raw text because some can't be built as a JSON object, such as the one with
  // trials twice. The struct has 13 fields: an empty array fails at the missing symbol, one with
  // 14 values is too long, and 500.0 is not taken as an integer although it has no fraction.
  const std::vector<Fall> faelle = {
      {R"({"config":[]})", "invalid length 0, expected struct OptunaConfig with 13 elements"},
      {R"({"config":["a",[],0.65,500,60,42,null,null,null,false,50,20,5,1]})",
       "invalid length 14, expected fewer elements in array"},
      {R"({"config":{"symbol":"a","trials":500.0}})",
       "invalid type: floating point `500.0`, expected an unsigned 32-bit integer"},
      {R"({"config":{"symbol":"a","trials":-1}})", "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {R"({"config":{"symbol":"a","trials":10,"trials":20}})", "duplicate field `trials`"},
      {R"({"config":{"timeframes":["1h"]}})", "missing field `symbol`"},
      {R"({"config":{"symbol":"a","use_mtf":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"config":"a"})", "invalid type: string \"a\", expected struct OptunaConfig"},
  };
  for (const auto& f : faelle) EXPECT_EQ(fehler_text(f.body), kLead + f.fehler) << f.body;
  EXPECT_TRUE(fake.start_bodies().empty());

  // The array form with trailing values left off takes their defaults.
  fake.set_start_reply(FakeScanService::refused("genug"));
  EXPECT_EQ(fehler_text(R"({"config":["eth",["1h"],0.6,10]})"), "genug");
  ASSERT_EQ(fake.start_bodies().size(), 1u);
  // Compared as text, so the order of the fields and the spelling 50.0 count too. Only four of the
  // 13 values were given; days, min_trades, min_win_rate and seed are filled in, and the two dates
  // go out as null.
  EXPECT_EQ(fake.start_bodies().back(),
            R"({"auftrag":{"symbol":"eth","timeframes":["1h"],"days":365,"train_pct":0.6,"trials":10,)"
            R"("min_trades":60,"min_win_rate":50.0,"seed":42,"date_from":null,"date_to":null}})");
}

TEST_F(OptunaIpc, ChecksInTheirOrder) {
  struct Fall {
    Json config;
    std::string fehler;
  };
  // Several rows break more than one rule, and the message shows which check comes first: symbol,
  // split, trade count, number of trials, timeframes. The row with 9 trials and \"4h\", for
  // example, complains about the trials. Timeframes are compared exactly, with case and blanks,
  // and the first unknown one in the list is named.
  const std::vector<Fall> faelle = {
      {{{"symbol", " \t"}, {"train_pct", 0.5}, {"trials", 1}}, "Kein Asset angegeben."},
      {{{"symbol", "sol"}, {"train_pct", 0.59}},
       "Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind 59 %."},
      {{{"symbol", "sol"}, {"train_pct", 0.71}, {"min_trades", 1}},
       "Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind 71 %."},
      {{{"symbol", "sol"}, {"min_trades", 59}, {"trials", 1}},
       "Weniger als 60 Trades sind statistisch nicht belastbar (Vorgabe); eingestellt sind 59."},
      {{{"symbol", "sol"}, {"trials", 9}, {"timeframes", {"4h"}}}, "Die Zahl der Versuche muss zwischen 10 und 2000 liegen."},
      {{{"symbol", "sol"}, {"trials", 2001}}, "Die Zahl der Versuche muss zwischen 10 und 2000 liegen."},
      {{{"symbol", "sol"}, {"timeframes", {"1H"}}}, "Unbekannter Zeitrahmen „1H“."},
      {{{"symbol", "sol"}, {"timeframes", {"30m", " 1h"}}}, "Unbekannter Zeitrahmen „ 1h“."},
      {{{"symbol", "sol"}, {"timeframes", {"4h", "1H"}}}, "Unbekannter Zeitrahmen „4h“."},
  };
  for (const auto& f : faelle) {
    const auto [status, answer] = page.call("optuna_start_optimization", {{"config", f.config}});
    EXPECT_NE(status, 200);
    EXPECT_EQ(answer, f.fehler) << f.config.dump();
  }
  EXPECT_TRUE(fake.start_bodies().empty()) << "nothing sent";

  // "1h" twice passes, travels twice and doubles the planned total.
  const auto [status, id] = page.call("optuna_start_optimization",
                                      {{"config", {{"symbol", "sol"}, {"timeframes", {"1h", "1h"}}, {"trials", 100}}}});
  ASSERT_EQ(status, 200) << id.dump();
  EXPECT_EQ(id, FakeScanService::lauf_id(1));
  EXPECT_EQ(Json::parse(fake.start_bodies().back())["auftrag"]["timeframes"], Json({"1h", "1h"}));
  // 20 * 100 trials * 2 timeframes = 4000; the repeated \"1h\" is counted like any other entry.
  EXPECT_EQ(page.call("optuna_optimization_status", {{"jobId", id}}).second["total"], 20 * 100 * 2);
  EXPECT_EQ(page.call("optuna_stop_optimization", {{"jobId", id}}).second, "stopped");
}

TEST_F(OptunaIpc, DaysByTodaysDate) {
  // Cut down to the UTC day, the base for all the dates below.
  const auto heute = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // A start date of today is raised to 30 days, and one 3653 days back is capped at 2400. A date
  // in the future or in another notation falls back to 365.
  const std::vector<std::pair<std::string, int>> faelle = {
      {tag(heute), 30},
      {tag(heute - std::chrono::days(3653)), 2400},
      {tag(heute + std::chrono::days(1)), 365},
      {"10.03.2024", 365},
  };
  fake.set_start_reply(FakeScanService::refused("genug"));
  for (const auto& [datum, tage] : faelle) {
    const auto [status, answer] =
        page.call("optuna_start_optimization", {{"config", {{"symbol", "sol"}, {"date_from", datum}}}});
    ASSERT_EQ(answer, "genug");
    const auto auftrag = Json::parse(fake.start_bodies().back())["auftrag"];
    EXPECT_EQ(auftrag["days"], tage) << datum;
    // The date is passed on as it was given, even where the number of days fell back to 365.
    EXPECT_EQ(auftrag["date_from"], datum);
    EXPECT_TRUE(auftrag["date_to"].is_null());
  }
}

TEST_F(OptunaIpc, ScriptedRunOnTheEventStream) {
  const auto id = FakeScanService::lauf_id(1);
  // The fake's states for this run: waiting at place 2, one progress report, then finished. The
  // report gives a total of 0 on purpose to test what the program makes of it.
  fake.stand_skript(id, {Stand::wartet(2),
                         Stand::laeuft({{"stage", "suche"}, {"current", 4}, {"total", 0}, {"percent", 12.3}}),
                         Stand::fertig()});
  stream.emplace(session);
  // The stream has to be open before the order starts, or the first progress entries could be
  // missed.
  ASSERT_TRUE(stream->wait_for("retry: "));
  const auto [status, answer] = page.call("optuna_start_optimization", {{"config", {{"symbol", " sol "}}}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer, id);

  const std::string kopf = "event: optuna-progress\ndata: {\"job_id\":\"" + id + "\",";
  // The reported total of 0 does not replace the planned 20000. The closing entry keeps the last
  // stage and count, while percent goes to 100 and the best holdout value is filled in.
  const std::vector<std::string> erwartet = {
      kopf + R"("stage":"wartet:2","current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null})",
      kopf + R"("stage":"suche","current":4,"total":20000,"percent":12.3,"best_holdout_pf":null,"status":"running","error":null})",
      kopf + R"("stage":"suche","current":4,"total":20000,"percent":100.0,"best_holdout_pf":1.8,"status":"done","error":null})",
  };
  ASSERT_TRUE(stream->wait_for(erwartet.back())) << stream->text();
  std::vector<std::string> gesehen;
  const auto text = stream->text();
  // Cuts out each entry from its event line to the end of its data line. Comparing the whole list
  // also catches extra, repeated or swapped entries.
  for (std::size_t at = text.find("event: optuna-progress"); at != std::string::npos;
       at = text.find("event: optuna-progress", at + 1))
    gesehen.push_back(text.substr(at, text.find('\n', text.find("data: ", at)) - at));
  EXPECT_EQ(gesehen, erwartet);

  EXPECT_EQ(page.call("optuna_optimization_results", {{"jobId", id}}).second.dump(),
            R"({"accepted":true,"summary":{"asset":"SOL","pf_holdout":1.8},"use_mtf":false})");
  // The program is ended before its database file is opened here.
  EXPECT_EQ(process.terminate(), 0);
  SQLite::Database db((launch.data_dir / "korvex-core.db").string());
  // The log entry carries the trimmed symbol in lower case, whereas the summary above has SOL.
  EXPECT_EQ(db.execAndGet("SELECT message FROM activity_log WHERE category = 'optimization'").getString(),
            R"(t:{"k":"scan_done_ok","p":{"symbol":"sol","count":500}})");
}

}  // namespace
}  // namespace korvex
