// The closing report through the dispatcher against a fake Korvex·Scan: the
// request it sends (or does not send), the adaptation of the reply, the
// header values and the record's members in order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "fakes/scan_fake.hpp"
#include "modules/report/report_commands.hpp"
#include "support/dispatch_call.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::report {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeScanService;

// 2026-03-09T10:00:00Z in milliseconds. The other bound used below, 1773655200000, is exactly
// seven days later.
constexpr std::int64_t kMaerz9 = 1773050400000;  // entry of the second default trade

class BuildReport : public ::testing::Test {
 protected:
  // All members are constructed before this body runs, so the address of the fake and the
  // temporary folder are available. The clock is passed as a function that reads now_ms on each
  // call, which lets a test change the time after registration.
  BuildReport() {
    BerichtSettings settings;
    settings.scan_basis = fake.base_url();
    settings.resource_folder = resources.path();
    settings.now_ms = [this] { return now_ms.load(); };
    register_report_commands(registry, std::move(settings));
  }

  // The answer: the record, or the error text.
  std::pair<bool, Json> call(const std::string& arguments) {
    // The arguments go through the plain json type, which sorts object keys, while the answer is
    // parsed as ordered_json so that the order of its members can be checked.
    test::Call c("build_report", nlohmann::json::parse(arguments));
    EXPECT_TRUE(dispatch(registry, t.app, c.invocation));
    const auto answer = c.wait();
    // A missing answer is turned into a failed one with its own text, so report() and error() show
    // it in their messages and no empty value is read.
    if (!answer) return {false, "keine Antwort"};
    return {answer->ok, Json::parse(answer->json)};
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the error text is returned in place of the record.
  Json report(const std::string& arguments) {
    auto [ok, value] = call(arguments);
    EXPECT_TRUE(ok) << value;
    return value;
  }
  // A value that is not a string comes back as its JSON text, so a record returned by mistake
  // appears in the failed comparison.
  std::string error(const std::string& arguments) {
    auto [ok, value] = call(arguments);
    EXPECT_FALSE(ok) << value.dump();
    return value.is_string() ? value.get<std::string>() : value.dump();
  }

  FakeScanService fake;
  test::TempDir resources;
  // Atomic, so the clock function may read it from another thread while the test waits for the
  // answer.
  std::atomic<std::int64_t> now_ms{1781433000000};  // 2026-06-14T10:30:00Z
  test::TestApp t;
  // Declared last and so destroyed first: the registered command refers to now_ms, which is still
  // alive at that point.
  CommandRegistry registry;
};

// A piece of an object without braces, so tests can append further members before closing it. The
// 2 is written as an integer on purpose: it has to go out as 2.0.
const std::string kArgs = R"("symbol":"BINANCE:btcusdt.P","timeframe":"1h","parameter":{"b":2,"a":1.5})";

TEST_F(BuildReport, RecordOfTheDefaultReply) {
  // command_registry() is the program's own registry, not the member registry that the fixture
  // fills. These two lines check the real registration, and everything after them runs on the
  // fixture's.
  EXPECT_TRUE(command_registry().is_registered("build_report"));
  EXPECT_TRUE(command_registry().is_registered("load_prop_firm_rules"));
  const auto r = report("{" + kArgs + R"(,"startkapital":2500,"puffer":0.15,"kerzenDatei":"k1"})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  // Compared as a list, so a member that is added, dropped or moved fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "laufender_trade_exkursion", "symbol", "timeframe", "waehrung", "quelle", "vergleich",
                      "indikator", "strategie", "erstellt", "kennzahlen", "verteilung", "monate", "hebelstufen",
                      "empfohlener_hebel", "startkapital", "ohne_hebel", "mit_hebel", "verlustserie", "rueckgang",
                      "prop_firmen", "prop_stand"}));
  EXPECT_TRUE(r["laufender_trade_exkursion"].is_null());
  EXPECT_EQ(r["symbol"], "BINANCE:btcusdt.P");
  EXPECT_EQ(r["timeframe"], "1h");
  EXPECT_EQ(r["waehrung"], "USDT");
  EXPECT_EQ(r["quelle"], "scan");
  EXPECT_TRUE(r.contains("vergleich"));
  EXPECT_TRUE(r["vergleich"].is_null());
  EXPECT_EQ(r["indikator"], "Korvex·Signal Auto");
  EXPECT_EQ(r["strategie"], "Korvex·Scan Auto");
  EXPECT_EQ(r["erstellt"], "2026-06-14");
  EXPECT_EQ(r["kennzahlen"]["trades"], 4);
  EXPECT_EQ(r["kennzahlen"]["max_hebel"].get<double>(), 10.0);
  // dump() compares the JSON text, so 5.0 must remain a floating-point number. A numeric
  // comparison would also accept the integer 5.
  EXPECT_EQ(r["empfohlener_hebel"].dump(), "5.0");
  EXPECT_EQ(r["startkapital"].dump(), "2500.0");
  // One step beyond the highest leverage of 10 is listed, so the table ends with the first that is
  // liquidated: 11 × 10 % makes 110 %, more than the stake.
  EXPECT_EQ(r["hebelstufen"].size(), 11u);
  EXPECT_EQ(r["hebelstufen"][10]["liquidiert"], true);  // 11 × 10 % excursion
  EXPECT_EQ(r["ohne_hebel"]["hebel"].dump(), "1.0");
  EXPECT_EQ(r["mit_hebel"]["hebel"].dump(), "5.0");
  EXPECT_EQ(r["monate"].size(), 2u);
  EXPECT_EQ(r["monate"][0]["monat"], "2026-03");
  EXPECT_EQ(r["monate"][0]["start"].get<double>(), 2500.0);
  EXPECT_EQ(r["verlustserie"]["trades"], 1);
  EXPECT_EQ(r["verlustserie"]["von_ms"], kMaerz9);
  // The resource folder is empty in this test, so firms and date do not come from a rules file
  // there. The last test of the fixture puts one in place.
  EXPECT_EQ(r["prop_firmen"].size(), 3u);
  EXPECT_EQ(r["prop_firmen"][0]["tarife"][0]["schluessel"], "ftmo.normal");
  EXPECT_EQ(r["prop_stand"], "2026-09-30");

  // Symbol normalised, parameter values as floats, no bounds given: none sent.
  const auto bodies = fake.trades_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The exchange prefix and the .P suffix are dropped and the letters made upper case:
  // BINANCE:btcusdt.P is sent as BTCUSDT. The record above keeps the symbol as it was entered.
  EXPECT_EQ(bodies[0], R"({"symbol":"BTCUSDT","timeframe":"1h","parameter":{"a":1.5,"b":2.0}})");
  EXPECT_EQ(fake.requests()[0].header("Content-Type"), "application/json");
}

TEST_F(BuildReport, BoundsFilterAndTravelInOrder) {
  // The lower bound is exactly the entry of the second trade, and that trade counts: it supplies
  // von_ms in the figures. Two of the four default trades remain.
  auto r = report("{" + kArgs + R"(,"vonMs":1773050400000,"bisMs":1773655200000})");
  EXPECT_EQ(r["kennzahlen"]["trades"], 2);
  EXPECT_EQ(r["kennzahlen"]["von_ms"], kMaerz9);
  EXPECT_EQ(fake.trades_bodies().back(),
            R"({"symbol":"BTCUSDT","timeframe":"1h","parameter":{"a":1.5,"b":2.0},"von_ms":1773050400000,"bis_ms":1773655200000})");

  // A bound given as null is left out of the request and not sent as null. The upper bound
  // includes a trade entered exactly on it, which gives two trades here.
  r = report("{" + kArgs + R"(,"vonMs":null,"bisMs":1773050400000})");
  EXPECT_EQ(r["kennzahlen"]["trades"], 2);
  EXPECT_EQ(fake.trades_bodies().back(),
            R"({"symbol":"BTCUSDT","timeframe":"1h","parameter":{"a":1.5,"b":2.0},"bis_ms":1773050400000})");

  // Swapped bounds are not an error of their own. No trade can lie between them, so the answer is
  // the same as for an empty period.
  EXPECT_EQ(error("{" + kArgs + R"(,"vonMs":1773655200000,"bisMs":1773050400000})"),
            "Im gewählten Zeitraum liegen keine Trades.");
}

TEST_F(BuildReport, RefusalsBeforeAnythingIsSent) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  // A missing parameter and null are both refused with the hint to run a scan first, whereas the
  // empty object is accepted as a value. The timeframe is compared exactly: neither upper case nor
  // a leading space is corrected, and the message repeats it unchanged, hence the double space for
  // the empty one.
  const std::vector<Case> cases = {
      {R"({"symbol":"gold","timeframe":"1h"})",
       "Für den Bericht fehlen die Werte des Scans; bitte zuerst einen Scan laufen lassen."},
      {R"({"symbol":"gold","timeframe":"1h","parameter":null})",
       "Für den Bericht fehlen die Werte des Scans; bitte zuerst einen Scan laufen lassen."},
      {R"({"symbol":"BTC/USDT","timeframe":"1h","parameter":{}})", "Kein gültiges Symbol im Bericht."},
      {R"({"symbol":"gold","timeframe":"4h","parameter":{}})", "Zeitrahmen 4h wird für den Bericht nicht unterstützt."},
      {R"({"symbol":"gold","timeframe":"1H","parameter":{}})", "Zeitrahmen 1H wird für den Bericht nicht unterstützt."},
      {R"({"symbol":"gold","timeframe":"","parameter":{}})", "Zeitrahmen  wird für den Bericht nicht unterstützt."},
      {R"({"symbol":"gold","timeframe":" 1h","parameter":{}})",
       "Zeitrahmen  1h wird für den Bericht nicht unterstützt."},
      {R"({"symbol":"gold","timeframe":"1h","parameter":{"a":"1"}})",
       R"(invalid args `parameter` for command `build_report`: invalid type: string "1", expected a number)"},
      {R"({"symbol":"gold","timeframe":"1h","parameter":{},"vonMs":1.5})",
       "invalid args `vonMs` for command `build_report`: invalid type: floating point `1.5`, expected a 64-bit integer"},
      {R"({"timeframe":"1h","parameter":{}})",
       "invalid args `symbol` for command `build_report`: command build_report missing required key symbol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error(c.arguments), c.error);
  }
  // The fake serves all rows, so this single count covers every refusal above.
  EXPECT_EQ(fake.total_hits(), 0u);
}

TEST_F(BuildReport, EmptyParameterObjectIsSentAsOne) {
  // gold is translated to XAUUSDT. The empty object has to arrive as {}, neither left out nor
  // turned into null.
  report(R"({"symbol":"gold","timeframe":"30m","parameter":{}})");
  EXPECT_EQ(fake.trades_bodies().back(), R"({"symbol":"XAUUSDT","timeframe":"30m","parameter":{}})");
}

TEST_F(BuildReport, ReplyAdaptedToTheEngineList) {
  auto reply = FakeScanService::default_trades_reply();
  // Two ways for a value to be absent: waehrung is present but null, while quelle is removed
  // altogether. Both lead to a default, USDT and "unbekannt".
  reply["waehrung"] = nullptr;
  reply.erase("quelle");
  fake.set_trades_reply(reply);
  auto r = report("{" + kArgs + "}");
  EXPECT_EQ(r["waehrung"], "USDT");
  EXPECT_EQ(r["quelle"], "unbekannt");

  reply["waehrung"] = "USDC";
  reply["quelle"] = "studie";
  fake.set_trades_reply(reply);
  r = report("{" + kArgs + "}");
  EXPECT_EQ(r["waehrung"], "USDC");
  EXPECT_EQ(r["quelle"], "studie");

  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string error;
  };
  // An empty list is a readable reply without trades and gets the message about the period. A
  // missing list is treated like null and reported as unreadable, as is a wrong type. One
  // incomplete trade among good ones rejects the whole reply; it is not skipped.
  const std::vector<Case> cases = {
      {"trades empty", [](Json& j) { j["trades"] = Json::array(); }, "Im gewählten Zeitraum liegen keine Trades."},
      {"trades missing", [](Json& j) { j.erase("trades"); },
       "Trades der Rechen-Engine unlesbar: invalid type: null, expected a sequence"},
      {"a trade without rendite", [](Json& j) { j["trades"][1].erase("rendite"); },
       "Trades der Rechen-Engine unlesbar: missing field `rendite`"},
      {"currency a number", [](Json& j) { j["waehrung"] = 5; },
       "Trades der Rechen-Engine unlesbar: invalid type: integer `5`, expected a string"},
      {"trades an object", [](Json& j) { j["trades"] = Json::object(); },
       "Trades der Rechen-Engine unlesbar: invalid type: object, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row changes a new copy of the default reply, so the damage from one row does not carry
    // over to the next.
    auto changed = FakeScanService::default_trades_reply();
    c.change(changed);
    fake.set_trades_reply(changed);
    EXPECT_EQ(error("{" + kArgs + "}"), c.error);
  }
}

TEST_F(BuildReport, ServiceErrorsArePassedOn) {
  // The refusal's own text reaches the caller unchanged. The HTML page in the second half has no
  // such text, so the command forms a message from the status.
  fake.script(FakeScanService::kTradesPath, FakeScanService::refused("Strategie unbekannt."));
  EXPECT_EQ(error("{" + kArgs + "}"), "Strategie unbekannt.");
  fake.script(FakeScanService::kTradesPath, FakeScanService::html(500));
  EXPECT_EQ(error("{" + kArgs + "}"), "Korvex·Scan hat unlesbar geantwortet (500 Internal Server Error).");
}

TEST_F(BuildReport, StartCapital) {
  struct Case {
    std::string given;
    std::string used;
  };
  // The values are JSON text placed directly into the arguments. Anything below 1 is raised to
  // 1.0, so 0.5 and -5 end up alike, while 1.25 stays as it is. null gives the default of 1000.0,
  // the same as leaving the member out.
  for (const auto& c : std::vector<Case>{{"0", "1.0"}, {"-5", "1.0"}, {"0.5", "1.0"}, {"null", "1000.0"},
                                         {"2500", "2500.0"}, {"1.25", "1.25"}}) {
    SCOPED_TRACE(c.given);
    const auto r = report("{" + kArgs + R"(,"startkapital":)" + c.given + "}");
    EXPECT_EQ(r["startkapital"].dump(), c.used);
    // Final capital divided by growth factor must give the start again. This shows that the
    // calculation used the corrected capital and not just the displayed field.
    EXPECT_DOUBLE_EQ(r["ohne_hebel"]["endkapital"].get<double>() / r["ohne_hebel"]["faktor"].get<double>(),
              std::stod(c.used));
  }
  EXPECT_EQ(report("{" + kArgs + "}")["startkapital"].dump(), "1000.0");
}

TEST_F(BuildReport, PufferAndCandleFileChangeNothing) {
  // Whole records are compared. That works because the fixture's clock stands still, so even the
  // creation date is identical in every call.
  const auto plain = report("{" + kArgs + "}");
  EXPECT_EQ(report("{" + kArgs + R"(,"puffer":0.15,"kerzenDatei":"2026-06-14T10:00:00Z"})"), plain);
  EXPECT_EQ(report("{" + kArgs + R"(,"puffer":null,"kerzenDatei":null})"), plain);
  EXPECT_EQ(report("{" + kArgs + R"(,"puffer":-3})"), plain);
}

TEST_F(BuildReport, OpenTrade) {
  struct Case {
    std::string offen;
    std::string laufend;      // laufender_trade_exkursion
    std::string schlechteste;  // kennzahlen.schlechteste_exkursion
  };
  // The excursion is a fraction and is reported in percent: 0.2 becomes 20.0. It counts only when
  // it is worse than the 10.0 of the closed trades, so 0.05 leaves the running value null. Zero,
  // negative numbers, text and other shapes are ignored without an error, because the report is
  // still valid without an open trade.
  const std::vector<Case> cases = {
      {R"({"exkursion":0.2})", "20.0", "20.0"},
      {R"({"exkursion":1})", "100.0", "100.0"},
      {R"({"exkursion":0.05})", "null", "10.0"},
      {R"({"exkursion":0})", "null", "10.0"},
      {R"({"exkursion":-0.3})", "null", "10.0"},
      {R"({"exkursion":"0.3"})", "null", "10.0"},
      {R"({"richtung":"Long"})", "null", "10.0"},
      {"null", "null", "10.0"},
      {"[0.3]", "null", "10.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offen);
    auto reply = FakeScanService::default_trades_reply();
    reply["offen"] = Json::parse(c.offen);
    fake.set_trades_reply(reply);
    const auto r = report("{" + kArgs + "}");
    EXPECT_EQ(r["laufender_trade_exkursion"].dump(), c.laufend);
    EXPECT_EQ(r["kennzahlen"]["schlechteste_exkursion"].dump(), c.schlechteste);
  }
  auto reply = FakeScanService::default_trades_reply();
  reply["offen"] = Json::parse(R"({"exkursion":0.2})");
  fake.set_trades_reply(reply);
  const auto r = report("{" + kArgs + "}");
  // With 20 % from the open trade the former worst value of 10.0 moves to second place. The
  // highest leverage drops from 10 to 100 / 20 = 5, the recommendation from 5.0 to 2.0, and the
  // table again ends one step beyond the maximum, at 6.
  EXPECT_EQ(r["kennzahlen"]["zweitschlechteste_exkursion"].dump(), "10.0");
  EXPECT_EQ(r["kennzahlen"]["max_hebel"].dump(), "5.0");
  EXPECT_EQ(r["empfohlener_hebel"].dump(), "2.0");
  EXPECT_EQ(r["hebelstufen"].size(), 6u);
}

TEST_F(BuildReport, CreatedOnTheUtcDay) {
  // 00:30 on 2026-12-15 two hours east of UTC is still 2026-12-14 in UTC.
  now_ms = 1797287400000;  // 2026-12-14T22:30:00Z
  EXPECT_EQ(report("{" + kArgs + "}")["erstellt"], "2026-12-14");
  // One millisecond before midnight UTC and midnight itself, so the change of day is fixed to the
  // exact value.
  now_ms = 1797292800000 - 1;  // the last millisecond of that UTC day
  EXPECT_EQ(report("{" + kArgs + "}")["erstellt"], "2026-12-14");
  now_ms = 1797292800000;
  EXPECT_EQ(report("{" + kArgs + "}")["erstellt"], "2026-12-15");
  now_ms = -5;  // a clock before the epoch counts as the epoch
  EXPECT_EQ(report("{" + kArgs + "}")["erstellt"], "1970-01-01");
}

TEST_F(BuildReport, RulesFileBesideTheProgramDecides) {
  std::filesystem::create_directories(resources / "resources");
  // The file lies in a folder named resources inside the configured one. It is written after
  // registration and still takes effect, so the rules are read when a report is made. Its empty
  // list of firms is taken as it is, with nothing filled in from the default rules.
  test::write_file_text(resources / "resources" / "prop_firm_rules.json", R"({"version":"3","updated":"2027-02-01",)"
                                                                          R"("firms":[]})");
  auto r = report("{" + kArgs + "}");
  EXPECT_EQ(r["prop_firmen"], Json::array());
  EXPECT_EQ(r["prop_stand"], "2027-02-01");

  // The second version replaces the first without a new registration. A file that exists but lacks
  // a member fails the report and does not fall back to the default rules. Column 15 is the
  // closing brace: {"version":"3"} is 15 characters long.
  test::write_file_text(resources / "resources" / "prop_firm_rules.json", R"({"version":"3"})");
  EXPECT_EQ(error("{" + kArgs + "}"), "Regelwerk unlesbar: missing field `updated` at line 1 column 15");
}

}  // namespace
}  // namespace korvex::report
