// The prop-firm rules: the built-in set, files beside the program in every
// shape the reader takes or refuses, and the judging of plans.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "modules/propfirm/regelwerk.hpp"
#include "modules/propfirm/urteil.hpp"
#include "support/dispatch_call.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex::propfirm {
namespace {

using Json = nlohmann::ordered_json;

// Whole-number limits such as 4 and 10 are written here without a decimal point, so the tests can
// check that they come back as 4.0 and 10.0. The malformed cases cut and replace pieces of this
// text by their exact spelling, and the expected error columns count its 197 characters, so a
// changed space or key order breaks them.
const std::string kRules =
    R"({"max_daily_loss_pct":4,"max_total_loss_pct":6.5,"min_trading_days":3,"max_position_size_lots":10,)"
    R"("weekend_holding_allowed":true,"news_trading_allowed":false,"ea_allowed":true,"max_drawdown_pct":6})";

// gtest builds a fresh fixture for each test, so a rules file written by one test cannot be seen
// by the next. Within one test the folder is shared by repeated calls of `read`.
class RulesFile : public ::testing::Test {
 protected:
  // Writes the rules file under the resource folder and reads it back.
  std::expected<RuleSet, std::string> read(std::string_view bytes) {
    // Creating a folder that already exists is no error here, which lets the table loops call
    // `read` once per case. Each write must replace the text of the case before.
    std::filesystem::create_directories(dir / "resources");
    test::write_file_text(dir / "resources" / "prop_firm_rules.json", bytes);
    return read_prop_firm_rules(dir.path());
  }
  test::TempDir dir;
};

// Version "9" differs from the built-in "2.0.0", which is how the tests tell a file that was read
// from a fallback. The text before the firm is 47 characters long, so a firm starts at column 48
// in the expected errors. An empty argument gives an empty `firms` list.
std::string one_firm(const std::string& firm) { return R"({"version":"9","updated":"2027-01-01","firms":[)" + firm + "]}"; }

TEST(PropFirmRules, BuiltInSet) {
  EXPECT_EQ(kEingebautesRegelwerk.back(), '\n');
  // Without a folder there is no file to look for, so the built-in text itself goes through the
  // reader.
  auto rules = read_prop_firm_rules(std::nullopt);
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_EQ(rules->version, "2.0.0");
  EXPECT_EQ(rules->updated, "2026-09-30");
  // The checks below index three firms, so a wrong count has to end the test here and not run past
  // the vector.
  ASSERT_EQ(rules->firms.size(), 3u);
  EXPECT_EQ(rules->firms[0].id, "ftmo");
  EXPECT_EQ(rules->firms[1].id, "e8");
  EXPECT_EQ(rules->firms[2].id, "hyrotrader");
  EXPECT_EQ(rules->firms[0].plans.size(), 3u);
  EXPECT_EQ(rules->firms[1].plans.size(), 1u);
  EXPECT_EQ(rules->firms[2].plans.size(), 2u);
  // Firm by firm: its name, its plans and the limits the verdicts read.
  struct Expected {
    std::string name;
    std::vector<std::string> plans;
    double daily, total;
    std::int64_t days;
    bool weekend;
  };
  // Rows are matched to firms by position, so their order is the order of the built-in text. The
  // figures are the firm's own rules, not those of its plans.
  const Expected firms[] = {
      {"FTMO", {"normal", "swing", "one_step"}, 5, 10, 4, false},
      {"E8 Markets", {"e8_one"}, 4, 6, 0, true},
      {"HyroTrader", {"one_step", "two_step"}, 4, 6, 5, true},
  };
  for (std::size_t i = 0; i < std::size(firms); ++i) {
    const auto& firm = rules->firms[i];
    SCOPED_TRACE(firm.id);
    EXPECT_EQ(firm.name, firms[i].name);
    std::vector<std::string> plan_ids;
    // Comparing the collected ids as one vector checks number, order and spelling of the plans
    // together.
    for (const auto& plan : firm.plans) plan_ids.push_back(plan.id);
    EXPECT_EQ(plan_ids, firms[i].plans);
    EXPECT_EQ(firm.rules.max_daily_loss_pct, firms[i].daily);
    EXPECT_EQ(firm.rules.max_total_loss_pct, firms[i].total);
    EXPECT_EQ(firm.rules.min_trading_days, firms[i].days);
    EXPECT_EQ(firm.rules.weekend_holding_allowed, firms[i].weekend);
  }
  EXPECT_EQ(rules->firms[0].plans[1].name, "2-Step Swing");
  // A plan's rules stand apart from its firm's: FTMO itself forbids holding over the weekend and
  // so does its first plan, yet the swing plan allows it.
  EXPECT_TRUE(rules->firms[0].plans[1].rules.weekend_holding_allowed);
  EXPECT_FALSE(rules->firms[0].plans[0].rules.weekend_holding_allowed);
  const Json written = *rules;
  EXPECT_EQ(written["firms"][0]["plans"][2]["id"], "one_step");
  // The written text is compared, since as JSON numbers 3 and 3.0 are equal. Percent limits are
  // floating point and carry ".0", while trading days are an integer and stay "0".
  EXPECT_EQ(written["firms"][0]["plans"][2]["rules"]["max_daily_loss_pct"].dump(), "3.0");
  EXPECT_EQ(written["firms"][0]["plans"][2]["rules"]["min_trading_days"].dump(), "0");
  EXPECT_EQ(written["firms"][2]["plans"][1]["note"],
            "Krypto-Perps, weitere Grenzen; Bots nur mit schriftlicher Freigabe");
  // Written back, the answer is the built-in text, member for member.
  EXPECT_EQ(written, Json::parse(kEingebautesRegelwerk));
}

TEST(PropFirmRules, CommandAnswersTheRulesBesideTheProgram) {
  // No file ships beside the test program: the built-in set answers.
  test::TestApp t;
  CommandRegistry registry;
  // Only this module's commands go into the registry, so the test needs nothing from the other
  // modules.
  register_propfirm_commands(registry);
  test::Call call("load_prop_firm_rules", nlohmann::json::object());
  ASSERT_TRUE(dispatch(registry, t.app, call.invocation));
  const auto answer = call.wait();
  // The answer must be present and successful before its JSON text is parsed below.
  ASSERT_TRUE(answer && answer->ok);
  const auto value = Json::parse(answer->json);
  // `Json` is the ordered variant and keeps the members as they stand in the text, so the first
  // key shows the order in which the command wrote them.
  EXPECT_EQ(value.begin().key(), "version");
  EXPECT_EQ(value["updated"], "2026-09-30");
  EXPECT_EQ(value["firms"][1]["rules"]["max_drawdown_pct"].dump(), "6.0");
}

TEST_F(RulesFile, ReadsAndWritesEveryShape) {
  struct Case {
    std::string name;
    std::string text;
    std::string firms;  // the answer's `firms`, written
  };
  // The expected form of `kRules` after a round trip: limits gain ".0", `min_trading_days` stays
  // the integer 3, and the members keep their order. The array rows give the same eight values by
  // position and must end in this same text.
  const std::string rules_written =
      R"({"max_daily_loss_pct":4.0,"max_total_loss_pct":6.5,"min_trading_days":3,"max_position_size_lots":10.0,)"
      R"("weekend_holding_allowed":true,"news_trading_allowed":false,"ea_allowed":true,"max_drawdown_pct":6.0})";
  const std::vector<Case> cases = {
      {"firm without plans", one_firm(R"({"id":"a","name":"A","rules":)" + kRules + "}"),
       R"([{"id":"a","name":"A","rules":)" + rules_written + R"(,"plans":[]}])"},
      {"plan without note, unknown keys skipped",
       one_firm(R"({"x":[1],"id":"a","name":"A","rules":)" + kRules + R"(,"plans":[{"id":"p","name":"P","rules":)" +
                kRules + R"(,"extra":{"y":null}}]})"),
       R"([{"id":"a","name":"A","rules":)" + rules_written + R"(,"plans":[{"id":"p","name":"P","note":"","rules":)" +
           rules_written + "}]}]"},
      {"records as arrays",
       one_firm(R"(["a","A",[4,6.5,3,10,true,false,true,6],[["p","P","n",[4,6.5,3,10,true,false,true,6]]]])"),
       R"([{"id":"a","name":"A","rules":)" + rules_written + R"(,"plans":[{"id":"p","name":"P","note":"n","rules":)" +
           rules_written + "}]}]"},
      {"firm array without plans", one_firm(R"(["a","A",)" + kRules + "]"),
       R"([{"id":"a","name":"A","rules":)" + rules_written + R"(,"plans":[]}])"},
      {"white space after the document", one_firm("") + " \n\t\r\n", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.text);
    ASSERT_TRUE(got) << got.error();
    // Without this check a silent fallback to the built-in set would show up only as a confusing
    // difference in the firms.
    EXPECT_EQ(got->version, "9");
    // Comparing the dumped text also fixes member order, number form and the filled-in defaults: a
    // missing note becomes "" and missing plans become [].
    EXPECT_EQ(Json(*got)["firms"].dump(), c.firms);
  }
}

TEST_F(RulesFile, MalformedFileIsAnErrorNeverTheBuiltInSet) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  std::string fraction = kRules;
  // The length 20 is exactly that of the piece searched for, quotes included. Changing the key or
  // its value in `kRules` means counting again.
  fraction.replace(fraction.find("\"min_trading_days\":3"), 20, "\"min_trading_days\":4.5");
  std::string no_ea = kRules;
  // The 18 characters include the trailing comma, so the text stays valid JSON and the failure is
  // the missing field, not the syntax.
  no_ea.replace(no_ea.find("\"ea_allowed\":true,"), 18, "");
  // Columns point at the last character read. For the fractional days, 47 characters precede the
  // firm, 29 lead up to its rules and 71 run to the end of 4.5, giving 147. A missing field is
  // noticed only at the closing brace: 47 + 29 + 179 = 255.
  const std::vector<Case> cases = {
      {"fractional trading days", one_firm(R"({"id":"a","name":"A","rules":)" + fraction + "}"),
       "Regelwerk unlesbar: invalid type: floating point `4.5`, expected a 64-bit integer at line 1 column 147"},
      {"limit missing", one_firm(R"({"id":"a","name":"A","rules":)" + no_ea + "}"),
       "Regelwerk unlesbar: missing field `ea_allowed` at line 1 column 255"},
      {"two documents", one_firm("") + "\n" + one_firm(""), "Regelwerk unlesbar: trailing characters at line 2 column 1"},
      {"key twice", R"({"version":"1","version":"2"})", "Regelwerk unlesbar: duplicate field `version` at line 1 column 24"},
      {"permission as a number", one_firm(R"(["a","A",[4,6.5,3,10,1,false,true,6]])"),
       "Regelwerk unlesbar: invalid type: integer `1`, expected a boolean at line 1 column 69"},
      {"plan array of three", one_firm(R"(["a","A",)" + kRules + R"(,[["p","P","n"]]])"),
       "Regelwerk unlesbar: invalid length 3, expected struct Plan with 4 elements at line 1 column 268"},
      {"firms missing", R"({"version":"1","updated":"x"})", "Regelwerk unlesbar: missing field `firms` at line 1 column 29"},
      {"byte-order mark", "\xEF\xBB\xBF" + one_firm(""), "Regelwerk unlesbar: parse error at line 1, column 1: syntax error"},
      {"empty file", "", "Regelwerk unlesbar: parse error at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.text);
    // Reading `error()` from a result that holds a value is undefined, so the test must stop here
    // if the read succeeded.
    ASSERT_FALSE(got);
    // Only the beginning is compared, because the last two rows leave the JSON parser's own
    // wording after the position open.
    EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
  }
}

TEST_F(RulesFile, UnreadableOrForeignFilesFallBackSilently) {
  // Latin-1 umlauts are no UTF-8.
  auto latin1 = read(one_firm(R"({"id":"a","name":"M)" "\xFC" R"(ller","rules":)" + kRules + "}"));
  ASSERT_TRUE(latin1) << latin1.error();
  // Bytes that are not UTF-8 lead to the built-in set, while valid text of the wrong shape is
  // reported as an error in the test above.
  EXPECT_EQ(latin1->version, "2.0.0");

  // The file from the first part has to go before a folder can take its name. The path then exists
  // but cannot be read as a file.
  std::filesystem::remove(dir / "resources" / "prop_firm_rules.json");
  std::filesystem::create_directory(dir / "resources" / "prop_firm_rules.json");
  auto folder = read_prop_firm_rules(dir.path());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->version, "2.0.0");

  auto nowhere = read_prop_firm_rules(dir / "fehlt");
  ASSERT_TRUE(nowhere) << nowhere.error();
  EXPECT_EQ(nowhere->version, "2.0.0");
}

// Keys come out in firm order and, within a firm, in plan order, so the tests can compare whole
// lists. Firms with no passing plan leave no trace here.
std::vector<std::string> passed_plans(const std::vector<FirmUrteil>& verdicts) {
  std::vector<std::string> keys;
  for (const auto& firm : verdicts)
    for (const auto& plan : firm.tarife)
      if (plan.bestanden) keys.push_back(plan.schluessel);
  return keys;
}

TEST(PropFirmJudging, WorkedExampleWithTheBuiltInSet) {
  const auto rules = read_prop_firm_rules(std::nullopt);
  // The figures are daily loss 4.5, total loss 7.0 and 10 trading days. E8 fails because its daily
  // limit of 4 is below 4.5; FTMO's normal plan would bear the losses but falls on the weekend
  // rule.
  const auto verdicts = judge_firms(rules->firms, {4.5, 7.0, 10});
  EXPECT_EQ(passed_plans(verdicts), (std::vector<std::string>{"ftmo.swing", "hyrotrader.two_step"}));
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_TRUE(verdicts[0].irgendein_tarif);
  EXPECT_FALSE(verdicts[1].irgendein_tarif);
  EXPECT_TRUE(verdicts[2].irgendein_tarif);

  // This plan fails twice: 4.5 exceeds its daily limit of 3, and it forbids weekend holding. The
  // total loss of 7.0 is measured against both the total limit and the drawdown limit, and the
  // yes-or-no rule is written as the numbers 0.0 and 1.0.
  const Json one_step = verdicts[0].tarife[2];
  EXPECT_EQ(one_step.dump(),
            R"({"name":"1-Step","schluessel":"ftmo.one_step","note":"Engere Tagesgrenze, Gesamtverlust wandert mit dem Höchststand",)"
            R"("regeln":[{"regel":"max_daily_loss_pct","einheit":"pct","grenze":3.0,"gemessen":4.5,"bestanden":false},)"
            R"({"regel":"max_total_loss_pct","einheit":"pct","grenze":10.0,"gemessen":7.0,"bestanden":true},)"
            R"({"regel":"max_drawdown_pct","einheit":"pct","grenze":10.0,"gemessen":7.0,"bestanden":true},)"
            R"({"regel":"min_trading_days","einheit":"tage","grenze":0.0,"gemessen":10.0,"bestanden":true},)"
            R"({"regel":"weekend_holding_allowed","einheit":"ja_nein","grenze":0.0,"gemessen":1.0,"bestanden":false}],)"
            R"("bestanden":false})");
  EXPECT_EQ(Json(verdicts[1]).begin().key(), "name");

  // At best four of six plans: the two without weekend holding never pass.
  EXPECT_EQ(passed_plans(judge_firms(rules->firms, {0, 0, 100})).size(), 4u);
}

TEST(PropFirmJudging, LimitsAreMetWhenEqualAndNeverByNotANumber) {
  // The total limit is 10 but the drawdown limit is 8, so one measured total loss can pass the
  // first and fail the second.
  const FirmRules rules{5, 10, 4, 10, true, true, true, 8};
  const Plan plan{"p", "P", "", rules};
  struct Case {
    PropKennzahlen figures;
    std::vector<bool> passed;  // the five rules
  };
  // Results stand in the order daily, total, drawdown, days, weekend. In the second row 8.0001 is
  // within 10 but over 8, and 3 days miss the required 4. Not-a-number fails the three loss rules
  // but leaves days and weekend alone.
  const std::vector<Case> cases = {
      {{5, 8, 4}, {true, true, true, true, true}},
      {{5.0001, 8.0001, 3}, {false, true, false, false, true}},
      {{std::nan(""), std::nan(""), 4}, {false, false, false, true, true}},
      {{0, 10, 4}, {true, true, false, true, true}},
  };
  for (const auto& c : cases) {
    const auto verdict = judge_plan_rules("f", plan, c.figures);
    std::vector<bool> passed;
    for (const auto& rule : verdict.regeln) passed.push_back(rule.bestanden);
    // Comparing whole vectors also fixes the number of rules at five.
    EXPECT_EQ(passed, c.passed);
    // The plan passes exactly when each of its rules does; one failure is enough to sink it.
    EXPECT_EQ(verdict.bestanden, std::ranges::all_of(c.passed, [](bool b) { return b; }));
  }
}

TEST(PropFirmJudging, FirmWithoutPlansIsJudgedAsPlanStandard) {
  // The trailing empty braces are the plan list. The firm's own rules then serve as a single plan,
  // with the firm's name and a key made of the id plus "standard".
  const Firm firm{"acme", "Acme Funding", {5, 10, 0, 10, true, true, true, 10}, {}};
  const auto verdict = judge_firm(firm, {1, 1, 1});
  ASSERT_EQ(verdict.tarife.size(), 1u);
  EXPECT_EQ(verdict.tarife[0].name, "Acme Funding");
  EXPECT_EQ(verdict.tarife[0].schluessel, "acme.standard");
  EXPECT_EQ(verdict.tarife[0].note, "");
  EXPECT_TRUE(verdict.irgendein_tarif);
  // No firms give an empty list, not an error.
  EXPECT_TRUE(judge_firms({}, {1, 1, 1}).empty());
}

}  // namespace
}  // namespace korvex::propfirm
