// The saved-analysis archive through the dispatcher on a real database file:
// replacing by name, the record reader's forms, the columns as stored, the
// activity entries, a failing insert and unreadable rows.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <regex>
#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "modules/scan_archiv/scan_archiv.hpp"
#include "support/db_column.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::scan_archiv {
namespace {

using Json = nlohmann::ordered_json;

// Start of the answer when the argument cannot be read as a record; the reader's own reason
// follows it. Errors from the archive itself come without this prefix.
const std::string kAbgelehnt = "invalid args `eingang` for command `scan_archiv_speichern`: ";

// Commands run through the program's dispatcher against a database file, while `column` and
// `outside` open that file on their own. That lets a test look at what was really stored, or plant
// rows and triggers no command would create.
class ScanArchiv : public ::testing::Test {
 protected:
  std::pair<bool, Json> call(const std::string& command, const Json& payload = Json::object()) {
    // The round trip through text turns the ordered JSON of the tests into the plain kind the call
    // takes.
    test::Call c(command, nlohmann::json::parse(payload.dump()));
    EXPECT_TRUE(invoke_handler(t.app, c.invocation)) << command;
    EXPECT_TRUE(c.answered_now()) << command << " answers before the dispatcher returns";
    auto answer = c.wait();
    // A missing answer becomes a failure with a text, so the test goes on to a readable mismatch.
    if (!answer) return {false, "keine Antwort"};
    return {answer->ok, Json::parse(answer->json)};
  }
  // Wraps the record under the argument name `eingang` and answers the new row's id, or -1 if the
  // answer is no integer.
  std::int64_t save(const Json& eingang) {
    const auto [ok, id] = call("scan_archiv_speichern", {{"eingang", eingang}});
    EXPECT_TRUE(ok) << id;
    return id.is_number_integer() ? id.get<std::int64_t>() : -1;
  }
  std::string refused(const std::string& command, const Json& payload) {
    const auto [ok, text] = call(command, payload);
    EXPECT_FALSE(ok) << text;
    // An answer that is not text is dumped instead, so a command that wrongly succeeds shows its
    // result in the comparison.
    return text.is_string() ? text.get<std::string>() : text.dump();
  }
  Json list() {
    const auto [ok, rows] = call("scan_archiv_liste");
    EXPECT_TRUE(ok) << rows;
    return rows;
  }
  std::vector<std::string> column(const std::string& sql) { return test::db_column(t.database_file(), sql); }
  // Runs on a separate connection that is closed on return, so its change is committed before the
  // next command starts.
  void outside(const std::string& sql) {
    SQLite::Database other(t.database_file().string(), SQLite::OPEN_READWRITE);
    other.exec(sql);
  }
  std::vector<std::string> scan_entries() {
    return column("SELECT message FROM activity_log WHERE category = 'scan' ORDER BY id");
  }

  test::TestApp t;
};

// All twelve members of the record in their declared order, the same order the array form relies
// on.
Json full(const std::string& name, const std::string& paket) {
  return Json{{"name", name},         {"symbol", "LINKUSDT"}, {"timeframe", "1h"},   {"von", "2025-01-01"},
              {"bis", "2025-06-30"},  {"rendite", 12.5},      {"profit_factor", 1.8}, {"trades", 42},
              {"exkursion", -3.25},   {"max_hebel", 7.0},     {"endkapital", 1125.0}, {"paket", paket}};
}

TEST_F(ScanArchiv, EmptyTableListsNothing) {
  for (const char* name : {"scan_archiv_liste", "scan_archiv_laden", "scan_archiv_loeschen", "scan_archiv_speichern"})
    EXPECT_TRUE(command_registry().is_registered(name)) << name;
  // An empty archive answers an empty array, not null.
  EXPECT_EQ(list(), Json::array());
}

TEST_F(ScanArchiv, SavingUnderANameReplacesExactlyThatName) {
  // An activity entry first, so the log's row ids are not the archive's.
  ASSERT_TRUE(call("scan_archiv_loeschen", {{"id", 99}}).first);
  // Three saves, two names: the second differs only in case and stays separate, while the third
  // equals the first once its surrounding blanks are trimmed.
  const auto first = save(full("LINK", R"({"fassung":5})"));
  const auto lower = save(full("link", R"({"fassung":5,"klein":true})"));
  const auto again = save(full(" LINK \t", "  {\"fassung\":5,\"neu\":true}\n"));
  EXPECT_LT(first, lower);
  // Replacing does not keep the old id. The row gets a new, higher one, so an id held from before
  // the save no longer finds anything.
  EXPECT_LT(lower, again);

  const auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  // The latest save comes first, although its name was used before the other one.
  EXPECT_EQ(rows[0]["id"], again);
  EXPECT_EQ(rows[0]["name"], "LINK");
  EXPECT_EQ(rows[1]["id"], lower);
  EXPECT_EQ(rows[1]["name"], "link");

  std::vector<std::string> keys;
  for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
  // The list carries no package; that text is fetched by id with the load command.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "symbol", "timeframe", "von", "bis", "rendite",
                                            "profit_factor", "trades", "exkursion", "max_hebel", "endkapital",
                                            "gespeichert_am"}));
  // The time of saving depends on the clock, so it is checked for its form alone and then removed
  // from a copy before the exact comparison.
  Json ohne_zeit = rows[0];
  const auto gespeichert = ohne_zeit["gespeichert_am"].get<std::string>();
  EXPECT_TRUE(std::regex_match(gespeichert, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << gespeichert;
  ohne_zeit.erase("gespeichert_am");
  EXPECT_EQ(ohne_zeit.dump(),
            R"({"id":)" + std::to_string(again) +
                R"(,"name":"LINK","symbol":"LINKUSDT","timeframe":"1h","von":"2025-01-01","bis":"2025-06-30",)"
                R"("rendite":12.5,"profit_factor":1.8,"trades":42,"exkursion":-3.25,"max_hebel":7.0,"endkapital":1125.0})");

  // The package as given, blanks and all; the old id is gone.
  EXPECT_EQ(call("scan_archiv_laden", {{"id", again}}), std::make_pair(true, Json("  {\"fassung\":5,\"neu\":true}\n")));
  EXPECT_EQ(call("scan_archiv_laden", {{"id", first}}), std::make_pair(false, Json(kNichtMehrDa)));
  // Id 99 never existed, so its removal is logged with a question mark. The replacing save logs a
  // single `scan_saved` with the trimmed name and no removal of the old row.
  EXPECT_EQ(scan_entries(), (std::vector<std::string>{R"(t:{"k":"scan_removed","p":{"name":"?"}})",
                                                      R"(t:{"k":"scan_saved","p":{"name":"LINK"}})",
                                                      R"(t:{"k":"scan_saved","p":{"name":"link"}})",
                                                      R"(t:{"k":"scan_saved","p":{"name":"LINK"}})"}));
}

TEST_F(ScanArchiv, BlankNameOrPackageStoresNothing) {
  // With both blank, the name is the one complained about: it is checked before the package.
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"name", "  "}, {"paket", " "}}}}), kOhneName);
  // A non-breaking space counts as blank too, so trimming has to know more than the ASCII blanks.
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"name", "\u00a0\n"}, {"paket", "{}"}}}}), kOhneName);
  // Blanks matter only for deciding whether there is a package at all; one with content is stored
  // untrimmed.
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"name", "LINK"}, {"paket", " \t\n "}}}}), kOhnePaket);
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"name", "LINK"}, {"paket", ""}}}}), kOhnePaket);
  EXPECT_EQ(column("SELECT COUNT(*) FROM scan_archiv"), std::vector<std::string>{"0"});
  EXPECT_TRUE(scan_entries().empty());
}

TEST_F(ScanArchiv, OptionalMembersAbsentAreNull) {
  // The unknown member `fremd` is ignored rather than refused.
  const auto id = save({{"name", "nur"}, {"paket", "{}"}, {"fremd", 1}});
  // In SQL, joining anything with NULL gives NULL. `quote` turns each missing value into the word
  // NULL first, so the ten columns show up as ten words.
  EXPECT_EQ(column("SELECT quote(symbol) || quote(timeframe) || quote(von) || quote(bis) || quote(rendite) || "
                   "quote(profit_factor) || quote(trades) || quote(exkursion) || quote(max_hebel) || "
                   "quote(endkapital) FROM scan_archiv"),
            std::vector<std::string>{"NULLNULLNULLNULLNULLNULLNULLNULLNULLNULL"});
  const auto row = list().at(0);
  EXPECT_EQ(row["id"], id);
  // The members are present with the value null, not dropped. `contains` comes first because
  // reading an absent key of a const object is undefined.
  for (const char* key :
       {"symbol", "timeframe", "von", "bis", "rendite", "profit_factor", "trades", "exkursion", "max_hebel", "endkapital"})
    EXPECT_TRUE(row.contains(key) && row[key].is_null()) << key;
  // Null given is the same as left out.
  save({{"name", "null"}, {"symbol", nullptr}, {"trades", nullptr}, {"paket", "{}"}});
  EXPECT_EQ(column("SELECT quote(symbol) || quote(trades) FROM scan_archiv WHERE name = 'null'"),
            std::vector<std::string>{"NULLNULL"});
}

TEST_F(ScanArchiv, NumbersAsTheReaderTakesThem) {
  auto eingang = full("Zahlen", "{}");
  // A fraction is refused instead of being cut to 12.
  eingang["trades"] = 12.5;
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", eingang}}),
            kAbgelehnt + "invalid type: floating point `12.5`, expected a 64-bit integer");
  // One more than the largest signed 64-bit integer, which is then accepted below. It is an
  // integer all the same, so the text says invalid value, not invalid type.
  eingang["trades"] = 9223372036854775808ull;
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", eingang}}),
            kAbgelehnt + "invalid value: integer `9223372036854775808`, expected a 64-bit integer");
  eingang["trades"] = 9223372036854775807ll;
  // A whole number is fine where a fraction may stand: 12 is stored as a real and listed as 12.0.
  eingang["rendite"] = 12;
  save(eingang);
  EXPECT_EQ(column("SELECT typeof(rendite) || ' ' || rendite || ' ' || trades FROM scan_archiv"),
            std::vector<std::string>{"real 12.0 9223372036854775807"});
  EXPECT_EQ(list().at(0)["rendite"].dump(), "12.0");
  EXPECT_EQ(column("SELECT COUNT(*) FROM scan_archiv"), std::vector<std::string>{"1"});
}

TEST_F(ScanArchiv, ArrayFormHoldsExactlyTwelve) {
  // Members are told apart by position alone: the 3 in sixth place is `rendite`, the 7 in eighth
  // place is `trades`, and the package comes last. Null fills the optional places, which cannot be
  // skipped.
  Json twelve = Json::array({"Array", "BTCUSDT", "30m", nullptr, nullptr, 3, nullptr, 7, nullptr, nullptr, nullptr, "{}"});
  const auto id = save(twelve);
  EXPECT_EQ(list().at(0)["id"], id);
  EXPECT_EQ(list().at(0)["trades"], 7);

  Json eleven = twelve;
  // Removes the package at index 11, leaving a record one short.
  eleven.erase(11);
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", eleven}}),
            kAbgelehnt + "invalid length 11, expected struct ArchivEingang with 12 elements");
  Json thirteen = twelve;
  // Even a null too many is refused, with a different text than for too few.
  thirteen.push_back(nullptr);
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", thirteen}}),
            kAbgelehnt + "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", "LINK"}}),
            kAbgelehnt + "invalid type: string \"LINK\", expected struct ArchivEingang");
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"paket", "{}"}}}}), kAbgelehnt + "missing field `name`");
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", {{"name", "x"}}}}), kAbgelehnt + "missing field `paket`");
  // The refused records left nothing behind; only the first array was stored.
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(ScanArchiv, DeletingNamesTheRowOrAQuestionMark) {
  const auto id = save(full("ETH", "{}"));
  // A removal answers null, whether or not there was a row to remove.
  EXPECT_EQ(call("scan_archiv_loeschen", {{"id", id}}), std::make_pair(true, Json(nullptr)));
  EXPECT_EQ(call("scan_archiv_laden", {{"id", id}}), std::make_pair(false, Json(kNichtMehrDa)));
  EXPECT_EQ(call("scan_archiv_loeschen", {{"id", id}}), std::make_pair(true, Json(nullptr)));
  // A negative id is a valid integer that matches no row, so it is treated like any other unknown
  // id.
  EXPECT_EQ(call("scan_archiv_loeschen", {{"id", -5}}), std::make_pair(true, Json(nullptr)));
  // The name is known only while the row exists: the first removal logs ETH, the two that find
  // nothing log a question mark.
  EXPECT_EQ(scan_entries(), (std::vector<std::string>{R"(t:{"k":"scan_saved","p":{"name":"ETH"}})",
                                                      R"(t:{"k":"scan_removed","p":{"name":"ETH"}})",
                                                      R"(t:{"k":"scan_removed","p":{"name":"?"}})",
                                                      R"(t:{"k":"scan_removed","p":{"name":"?"}})"}));
  EXPECT_EQ(list(), Json::array());
  // An id of the wrong kind never reaches the archive.
  EXPECT_FALSE(call("scan_archiv_laden", {{"id", 1.5}}).first);
}

TEST_F(ScanArchiv, AFailingInsertKeepsTheOldAnalysis) {
  const auto old = save(full("LINK", R"({"alt":true})"));
  // The trigger stops the insert half of a replacing save. ABORT undoes just the failing statement
  // in SQLite and leaves an open transaction open, so the command has to roll back itself to bring
  // the old row back.
  outside("CREATE TRIGGER sperre BEFORE INSERT ON scan_archiv BEGIN SELECT RAISE(ABORT, 'Ablage gesperrt'); END");
  EXPECT_EQ(refused("scan_archiv_speichern", {{"eingang", full("LINK", R"({"neu":true})")}}), "Ablage gesperrt");
  // Removing the old analysis and inserting the new one stand or fall together; otherwise the name
  // would now be lost altogether.
  EXPECT_EQ(call("scan_archiv_laden", {{"id", old}}), std::make_pair(true, Json(R"({"alt":true})")));
  EXPECT_EQ(column("SELECT COUNT(*) FROM scan_archiv"), std::vector<std::string>{"1"});
  // Only the first save is logged. The failed one leaves no entry, since nothing changed.
  EXPECT_EQ(scan_entries(), std::vector<std::string>{R"(t:{"k":"scan_saved","p":{"name":"LINK"}})"});

  // The connection is left without an open transaction: the next save goes through.
  outside("DROP TRIGGER sperre");
  const auto next = save(full("LINK", R"({"neu":true})"));
  EXPECT_GT(next, old);
  EXPECT_EQ(column("SELECT COUNT(*) FROM scan_archiv"), std::vector<std::string>{"1"});
}

TEST_F(ScanArchiv, AFailingDeleteAnswersItsTextAndWritesNoEntry) {
  const auto id = save(full("BTC", "{}"));
  // Unlike the insert trigger, this one blocks the removal itself, so the row and its package have
  // to stay readable.
  outside("CREATE TRIGGER halt BEFORE DELETE ON scan_archiv BEGIN SELECT RAISE(ABORT, 'Löschen gesperrt'); END");
  EXPECT_EQ(refused("scan_archiv_loeschen", {{"id", id}}), "Löschen gesperrt");
  EXPECT_EQ(call("scan_archiv_laden", {{"id", id}}), std::make_pair(true, Json("{}")));
  // No `scan_removed` entry may claim a removal that did not happen.
  EXPECT_EQ(scan_entries(), std::vector<std::string>{R"(t:{"k":"scan_saved","p":{"name":"BTC"}})"});
}

TEST_F(ScanArchiv, AnUnreadableRowFailsTheWholeList) {
  save(full("gut", "{}"));
  // The name is written as a blob, which the reader refuses instead of converting it to text.
  outside("INSERT INTO scan_archiv (name, paket) VALUES (x'4c494e4b', '{}')");
  // One bad row fails the list as a whole rather than being left out silently, and the text names
  // the column.
  EXPECT_EQ(refused("scan_archiv_liste", Json::object()), "Archivzeile nicht lesbar: Spalte name ist kein Text");
  outside("DELETE FROM scan_archiv WHERE typeof(name) = 'blob'");
  outside("INSERT INTO scan_archiv (name, trades, paket) VALUES ('halb', 12.5, '{}')");
  EXPECT_EQ(refused("scan_archiv_liste", Json::object()), "Archivzeile nicht lesbar: Spalte trades ist keine ganze Zahl");
  // Clearing `trades` first leaves `rendite` as the row's only unreadable column, so the expected
  // text does not depend on the order in which columns are read.
  outside("UPDATE scan_archiv SET trades = NULL, rendite = 'viel' WHERE name = 'halb'");
  EXPECT_EQ(refused("scan_archiv_liste", Json::object()), "Archivzeile nicht lesbar: Spalte rendite ist keine Zahl");
  outside("DELETE FROM scan_archiv WHERE name = 'halb'");
  EXPECT_EQ(list().size(), 1u);
  // A package stored as a blob cannot be loaded.
  outside("INSERT INTO scan_archiv (name, paket) VALUES ('blob', x'7b7d')");
  // The row was not made by a command, so its id has to be looked up; `column` answers text, hence
  // the conversion.
  const auto blob = std::stoll(column("SELECT id FROM scan_archiv WHERE name = 'blob'").at(0));
  // Loading gives the same answer as for a row that is gone, without saying that the stored type
  // is the cause.
  EXPECT_EQ(call("scan_archiv_laden", {{"id", blob}}), std::make_pair(false, Json(kNichtMehrDa)));
}

TEST_F(ScanArchiv, PoisonedLockAnswersEveryCommand) {
  // Saved before the lock is poisoned, because afterwards saving fails like everything else.
  const auto id = save(full("LINK", "{}"));
  test::poison_db_lock(*t.app.state());
  const Json poisoned("poisoned lock: another task failed inside");
  EXPECT_EQ(call("scan_archiv_liste"), std::make_pair(false, poisoned));
  EXPECT_EQ(call("scan_archiv_laden", {{"id", id}}), std::make_pair(false, poisoned));
  EXPECT_EQ(call("scan_archiv_loeschen", {{"id", id}}), std::make_pair(false, poisoned));
  EXPECT_EQ(call("scan_archiv_speichern", {{"eingang", full("ETH", "{}")}}), std::make_pair(false, poisoned));
  // `column` reads through its own connection and does not need the poisoned lock. The one row
  // shows that neither the removal nor the save of ETH got through.
  EXPECT_EQ(column("SELECT name FROM scan_archiv"), std::vector<std::string>{"LINK"});
}

}  // namespace
}  // namespace korvex::scan_archiv
