// The prop-firm check of a saved analysis through the dispatcher on a real
// database file: the figures read from the stored report, the verdicts of the
// built-in rules and of rule files in a test folder, the activity entry.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "modules/propfirm/prop_pruefung.hpp"
#include "modules/scan_archiv/scan_archiv.hpp"
#include "support/db_column.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::propfirm {
namespace {

using Json = nlohmann::ordered_json;

// A package with a closing report carrying these key figures.
std::string paket(const Json& kennzahlen) {
  // The key figures go in exactly as given, so a test can leave one out or pass a wrong type and
  // still get an otherwise complete report around it.
  Json bericht = Json::object();
  bericht["symbol"] = "LINKUSDT";
  bericht["timeframe"] = "1h";
  bericht["kennzahlen"] = kennzahlen;
  bericht["ohne_hebel"] = Json{{"rendite", 12.5}};
  return Json{{"fassung", 5}, {"results", Json::object()}, {"bericht", bericht}}.dump();
}

// The parameters are Json rather than numbers so that a case can store a string, null or a boolean
// in place of a figure.
Json figures(const Json& schlechtester_tag, const Json& equity_drawdown, const Json& handelstage) {
  return Json{{"trades", 42},
              {"schlechtester_tag", schlechtester_tag},
              {"equity_drawdown", equity_drawdown},
              {"handelstage", handelstage}};
}

// Each test stores a package in a fresh archive and judges it by id, either through the program's
// registry or through `test_registry`, which differs only in where the rules are read from. The
// registered lambda captures the fixture, so it must not be called after the fixture is gone.
class PropPruefung : public ::testing::Test {
 protected:
  PropPruefung() {
    // The same binding as the program's, judged against the rules in `rules`.
    test_registry.add<"prop_pruefung_analyse">(
        [this](AppState& state, std::int64_t id) { return prop_pruefung_analyse(state, id, rules.path()); });
  }

  // Answers the success flag together with the parsed JSON, so one comparison with a pair checks
  // both. The command has to answer before `dispatch` returns; without an answer the pair carries
  // a failure text instead of dereferencing nothing.
  std::pair<bool, Json> call(const CommandRegistry& registry, std::int64_t id) {
    test::Call c("prop_pruefung_analyse", nlohmann::json{{"id", id}});
    EXPECT_TRUE(dispatch(registry, t.app, c.invocation));
    EXPECT_TRUE(c.answered_now());
    auto answer = c.wait();
    if (!answer) return {false, "keine Antwort"};
    return {answer->ok, Json::parse(answer->json)};
  }
  // Through the program's own registry: the built-in rules.
  std::pair<bool, Json> check(std::int64_t id) { return call(command_registry(), id); }
  // Against the rule file written into the test folder.
  std::pair<bool, Json> check_with_rules(std::int64_t id, const std::string& rule_file) {
    std::filesystem::create_directories(rules.path() / "resources");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // command reads the file. A later call in the same test overwrites the earlier rules.
    std::ofstream(rules.path() / "resources" / "prop_firm_rules.json") << rule_file;
    return call(test_registry, id);
  }

  // Saves through the archive module directly, not through a command. The package text is not
  // parsed here, which lets tests store broken JSON and see the check fail on it later. A failed
  // save gives -1.
  std::int64_t store(const std::string& name, const std::string& package) {
    auto state = t.app.state();
    scan_archiv::ArchivEingang eingang;
    eingang.name = name;
    eingang.paket = package;
    auto id = scan_archiv::scan_archiv_speichern(*state, eingang);
    // The streamed `id.error()` is evaluated only when the expectation fails, so it is not touched
    // on a successful save.
    EXPECT_TRUE(id) << id.error();
    return id.value_or(-1);
  }
  // Archive saves are logged under the category 'scan', so the filter leaves just what the check
  // itself wrote, oldest first.
  std::vector<std::string> entries() {
    return test::db_column(t.database_file(), "SELECT message FROM activity_log WHERE category = 'analysis' ORDER BY id");
  }

  test::TestApp t;
  test::TempDir rules;
  CommandRegistry test_registry;
};

// Flattens the answer into the keys of the passed plans, in the order of the firms and then of
// their plans, so the expected lists depend on that order.
std::vector<std::string> passing_plans(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& firm : answer["prop_firmen"])
    for (const auto& plan : firm["tarife"])
      if (plan["bestanden"] == true) out.push_back(plan["schluessel"].get<std::string>());
  return out;
}

TEST_F(PropPruefung, WorkedExampleWithTheBuiltInRules) {
  EXPECT_TRUE(command_registry().is_registered("prop_pruefung_analyse"));
  const auto id = store("LINK", paket(figures(4.5, 7, 10)));
  const auto [ok, answer] = check(id);
  ASSERT_TRUE(ok) << answer;
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // The answer is parsed as ordered JSON, so this pins the order of the members as well as their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "symbol", "timeframe", "kennzahlen", "ohne_hebel", "prop_firmen",
                                            "prop_stand"}));
  EXPECT_EQ(answer["name"], "LINK");
  EXPECT_EQ(answer["symbol"], "LINKUSDT");
  EXPECT_EQ(answer["timeframe"], "1h");
  // The order is the answer's own, not that of the stored report, and the whole number 7 comes
  // back as 7.0 while the trading days stay an integer.
  EXPECT_EQ(answer["kennzahlen"].dump(),
            R"({"trades":42,"equity_drawdown":7.0,"schlechtester_tag":4.5,"handelstage":10})");
  EXPECT_EQ(answer["ohne_hebel"].dump(), R"({"rendite":12.5})");
  EXPECT_EQ(passing_plans(answer), (std::vector<std::string>{"ftmo.swing", "hyrotrader.two_step"}));
  std::vector<bool> any;
  for (const auto& firm : answer["prop_firmen"]) any.push_back(firm["irgendein_tarif"].get<bool>());
  // The flags follow the firms' order: the second firm has no passing plan, which is why its name
  // is absent from the keys above.
  EXPECT_EQ(any, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(answer["prop_stand"], "2026-09-30");
  // `passed` counts plans and `firms` counts the firms judged, not those passed: 2 plans here
  // against 3 firms.
  EXPECT_EQ(entries(), std::vector<std::string>{R"(t:{"k":"prop_checked","p":{"name":"LINK","passed":2,"firms":3}})"});
}

TEST_F(PropPruefung, UnknownIdAndUnreadablePackage) {
  EXPECT_EQ(check(4711), std::make_pair(false, Json(scan_archiv::kNichtMehrDa)));
  const auto id = store("kaputt", "{\"bericht\": \n  {\"kennzahlen\": }}");
  EXPECT_EQ(check(id),
            std::make_pair(false, Json("syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
                                       "literal at line 2 column 18")));
  // A complete value followed by more text is refused too; the x is the fourth character.
  EXPECT_EQ(check(store("mehr", "{} x")), std::make_pair(false, Json("trailing characters at line 1 column 4")));
  // A package or a name that is not text is no saved analysis.
  {
    // A second connection writes rows that the save command would not produce. The block closes it
    // before the checks run.
    SQLite::Database other(t.database_file().string(), SQLite::OPEN_READWRITE);
    // SQLite keeps an x'..' literal as a blob even in a text column, so one row has a package and
    // the other a name of the wrong type.
    other.exec("INSERT INTO scan_archiv (id, name, paket) VALUES (900, 'blob', x'7b7d'), (901, x'4c', '{}')");
  }
  EXPECT_EQ(check(900), std::make_pair(false, Json(scan_archiv::kNichtMehrDa)));
  EXPECT_EQ(check(901), std::make_pair(false, Json(scan_archiv::kNichtMehrDa)));
  const auto twice = store("doppelt", R"({"bericht":1,"bericht":2})");
  // A repeated key is an error rather than the last value winning. Column 22 is the closing quote
  // of the second `bericht`.
  EXPECT_EQ(check(twice), std::make_pair(false, Json("duplicate field `bericht` at line 1 column 22")));
  EXPECT_TRUE(entries().empty());
}

TEST_F(PropPruefung, WithoutAReportOrItsFiguresNothingIsJudged) {
  // The report is missing, sits in no object or is no object itself, its figures are no object, or
  // one of the three judged figures is absent, a string, null or a boolean. All of them get the
  // same answer.
  const std::vector<std::string> packages = {
      R"({"fassung":5})",
      R"([1,2])",
      R"({"bericht":[1]})",
      R"({"bericht":{"kennzahlen":5}})",
      paket(Json{{"schlechtester_tag", 1}, {"equity_drawdown", 2}}),
      paket(figures("4.5", 7, 10)),
      paket(figures(4.5, nullptr, 10)),
      paket(figures(4.5, 7, true)),
  };
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // The numbered names keep the packages apart, since saving under an existing name replaces
    // that row.
    const auto id = store("ohne" + std::to_string(i), packages[i]);
    EXPECT_EQ(check(id), std::make_pair(false, Json(kOhneBericht))) << packages[i];
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(PropPruefung, TradingDaysAsAWholeCount) {
  // Fractions are cut, not rounded (12.9 gives 12), negative values become 0 and values beyond 32
  // bits stop at 4294967295.
  const std::vector<std::pair<Json, std::uint32_t>> cases = {
      {12.9, 12}, {-3, 0}, {-0.5, 0}, {5e9, 4294967295u}, {4294967295.7, 4294967295u}, {0, 0}, {7, 7}};
  for (const auto& [stored, whole] : cases) {
    const auto [ok, answer] = check(store("tage", paket(figures(1, 1, stored))));
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer["kennzahlen"]["handelstage"], whole) << stored;
    // Json compares 12 and 12.0 as equal, so the line above would accept a floating-point answer;
    // this one does not.
    EXPECT_TRUE(answer["kennzahlen"]["handelstage"].is_number_unsigned()) << stored;
  }
}

TEST_F(PropPruefung, AbsentReportMembersAreNull) {
  // The three figures needed for judging are there, so the check succeeds; everything else in the
  // report is left out.
  const std::string package =
      Json{{"bericht", {{"kennzahlen", {{"schlechtester_tag", 1}, {"equity_drawdown", 2}, {"handelstage", 3}}}}}}.dump();
  const auto [ok, answer] = check(store("karg", package));
  ASSERT_TRUE(ok) << answer;
  EXPECT_TRUE(answer["symbol"].is_null());
  EXPECT_TRUE(answer["timeframe"].is_null());
  EXPECT_EQ(answer["kennzahlen"].dump(),
            R"({"trades":null,"equity_drawdown":2.0,"schlechtester_tag":1.0,"handelstage":3})");
  // The object is still answered when the report has none, with its member set to null.
  EXPECT_EQ(answer["ohne_hebel"].dump(), R"({"rendite":null})");
}

// The first firm's own rules are far stricter than those of its plan: 99 trading days against 4.
// Its plan can pass only if the plan's rules are judged in place of the firm's.
const char* kRules = R"({"version":"t","updated":"2026-01-02","firms":[
  {"id":"grenz","name":"Grenzfall","rules":{"max_daily_loss_pct":1,"max_total_loss_pct":1,"min_trading_days":99,
   "max_position_size_lots":1,"weekend_holding_allowed":false,"news_trading_allowed":true,"ea_allowed":true,"max_drawdown_pct":1},
   "plans":[{"id":"genau","name":"Genau","note":"am Limit","rules":{"max_daily_loss_pct":5,"max_total_loss_pct":8,
   "min_trading_days":4,"max_position_size_lots":1,"weekend_holding_allowed":true,"news_trading_allowed":true,
   "ea_allowed":true,"max_drawdown_pct":8}}]},
  {"id":"schlicht","name":"Schlicht","rules":{"max_daily_loss_pct":2,"max_total_loss_pct":10,"min_trading_days":0,
   "max_position_size_lots":1,"weekend_holding_allowed":true,"news_trading_allowed":true,"ea_allowed":true,"max_drawdown_pct":10}}
]})";

TEST_F(PropPruefung, RulesFromTheResourceFolder) {
  // Each figure sits exactly on a limit of the plan `genau`: 5 for the day, 8 for both total loss
  // and drawdown, 4 days.
  const auto id = store("Grenze", paket(figures(5, 8, 4)));
  const auto [ok, answer] = check_with_rules(id, kRules);
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["prop_stand"], "2026-01-02");
  ASSERT_EQ(answer["prop_firmen"].size(), 2u);
  // Equal to the limit passes.
  EXPECT_EQ(answer["prop_firmen"][0]["tarife"][0]["bestanden"], true) << answer["prop_firmen"][0];
  // A firm without plans is judged as its one plan "standard".
  EXPECT_EQ(answer["prop_firmen"][1].dump(),
            R"({"name":"Schlicht","tarife":[{"name":"Schlicht","schluessel":"schlicht.standard","note":"","regeln":[)"
            R"({"regel":"max_daily_loss_pct","einheit":"pct","grenze":2.0,"gemessen":5.0,"bestanden":false},)"
            R"({"regel":"max_total_loss_pct","einheit":"pct","grenze":10.0,"gemessen":8.0,"bestanden":true},)"
            R"({"regel":"max_drawdown_pct","einheit":"pct","grenze":10.0,"gemessen":8.0,"bestanden":true},)"
            R"({"regel":"min_trading_days","einheit":"tage","grenze":0.0,"gemessen":4.0,"bestanden":true},)"
            R"({"regel":"weekend_holding_allowed","einheit":"ja_nein","grenze":1.0,"gemessen":1.0,"bestanden":true}],)"
            R"("bestanden":false}],"irgendein_tarif":false})");
  EXPECT_EQ(entries().back(), R"(t:{"k":"prop_checked","p":{"name":"Grenze","passed":1,"firms":2}})");

  // A day less than the plan asks for fails it.
  const auto [ok2, short_answer] = check_with_rules(store("kurz", paket(figures(5, 8, 3.99))), kRules);
  ASSERT_TRUE(ok2) << short_answer;
  // 3.99 days count as 3 whole days, below the required 4; rounding would have let the plan pass.
  EXPECT_EQ(short_answer["prop_firmen"][0]["irgendein_tarif"], false);
}

TEST_F(PropPruefung, NoFirmsAndAnUnreadableRuleFile) {
  const auto id = store("leer", paket(figures(1, 1, 1)));
  // An empty list of firms is a valid rule file: the check succeeds, judges nothing and still
  // writes its entry.
  const auto [ok, answer] = check_with_rules(id, R"({"version":"t","updated":"2026-02-03","firms":[]})");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["prop_firmen"], Json::array());
  EXPECT_EQ(entries(), std::vector<std::string>{R"(t:{"k":"prop_checked","p":{"name":"leer","passed":0,"firms":0}})"});

  // The rule file is read on each call, so the second check sees this text. The missing field is
  // noticed at the closing brace, which is character 38.
  const auto [failed, text] = check_with_rules(id, R"({"version":"t","updated":"2026-02-03"})");
  EXPECT_FALSE(failed);
  EXPECT_EQ(text, "Regelwerk unlesbar: missing field `firms` at line 1 column 38");
  EXPECT_EQ(entries().size(), 1u) << "no entry without verdicts";
}

TEST_F(PropPruefung, PoisonedLockAnswersItsText) {
  const auto id = store("LINK", paket(figures(4.5, 7, 10)));
  // The package has to be stored first, because saving needs the same database lock.
  test::poison_db_lock(*t.app.state());
  EXPECT_EQ(check(id), std::make_pair(false, Json("poisoned lock: another task failed inside")));
}

}  // namespace
}  // namespace korvex::propfirm
