// The listing of stored briefings through the real dispatch path on a seeded
// database file: newest five first, unreadable data replaced row by row, a
// row of the wrong shape failing the listing, and the lock and query errors.
#include "modules/briefing/stored_briefings.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::briefing {
namespace {

using Json = nlohmann::ordered_json;

// One empty section, used both in the stored text and in the expected answers. The comparisons are
// made on dumped text, so its member order and spacing must match what the listing writes.
const std::string kEmpty = R"({"status":"ok","message":null,"items":[]})";

// Stored data whose quote names the row, so neighbours can be told apart.
std::string row_data(int id) {
  // For id 7 this gives symbol "S7" and the whole number 7 as price. The volume member is extra,
  // and change_pct and currency are left out on purpose: the listing has to drop the first and
  // fill the other two with null.
  return R"({"quotes":{"status":"ok","message":null,"items":[{"symbol":"S)" + std::to_string(id) +
         R"(","label":"L","price":)" + std::to_string(id) + R"(,"volume":99}]},"earnings":)" + kEmpty +
         R"(,"news":)" + kEmpty + R"(,"macro_data":)" + kEmpty + R"(,"futures":)" + kEmpty + "}";
}

class StoredBriefings : public ::testing::Test {
 protected:
  StoredBriefings() { register_briefing_commands(registry); }

  // Rows 1 to 7, created_at "2025-03-0{id} 07:05", summary "Zusammenfassung {id}".
  void seed_seven() {
    // The day is built by pasting the id after "0", so this works for one-digit ids only. Ids and
    // dates rise together, which makes row 7 the newest by either.
    for (int id = 1; id <= 7; ++id)
      insert(id, "2025-03-0" + std::to_string(id) + " 07:05", row_data(id), "Zusammenfassung " + std::to_string(id));
  }
  // The lock is held until the method returns, and the statement, declared after it, is destroyed
  // first. A summary of nullopt leaves parameter 4 unbound, which SQLite stores as NULL.
  void insert(int id, const std::string& created_at, const std::string& raw_data,
              const std::optional<std::string>& summary) {
    auto db = t.app.state()->db.lock();
    SQLite::Statement insert((*db)->raw(),
                             "INSERT INTO briefings (id, created_at, raw_data, summary) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, id);
    insert.bind(2, created_at);
    insert.bind(3, raw_data);
    if (summary) insert.bind(4, *summary);
    insert.exec();
  }
  // Runs the text as it stands, without binding. A value pasted between single quotes must
  // therefore contain none itself.
  void sql(const std::string& text) {
    auto db = t.app.state()->db.lock();
    (*db)->raw().exec(text);
  }
  // Sends the command through the dispatcher and hands back its answer, whether success or
  // failure. EXPECT is used because the ASSERT macros return without a value and so cannot stand
  // in a method that returns one.
  test::Answer get_briefings() {
    test::Call call("get_briefings", nlohmann::json::object());
    EXPECT_TRUE(dispatch(registry, t.app, call.invocation));
    EXPECT_TRUE(call.answered_now()) << "answered inside the dispatcher";
    return *call.wait();
  }
  static std::vector<std::int64_t> ids(const Json& answer) {
    std::vector<std::int64_t> out;
    for (const auto& b : answer) out.push_back(b["id"].get<std::int64_t>());
    return out;
  }

  test::TestApp t;
  CommandRegistry registry;
};

TEST_F(StoredBriefings, NoRowsGiveAnEmptyList) {
  const auto answer = get_briefings();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "[]");
}

TEST_F(StoredBriefings, TheFiveNewestComeFirstAsStored) {
  seed_seven();
  const auto answer = get_briefings();
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto list = Json::parse(answer.json);
  // With a limit of five, rows 2 and 1 fall off the end.
  EXPECT_EQ(ids(list), (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
  const auto& newest = list[0];
  // Json is the ordered kind, so the dump also pins the order of the members. The price stored as
  // 7 comes back as 7.0 because it passes through a floating-point field.
  EXPECT_EQ(newest.dump(), R"({"id":7,"summary":"Zusammenfassung 7","raw_data":{"quotes":{"status":"ok","message":null,)"
                           R"("items":[{"symbol":"S7","label":"L","price":7.0,"change_pct":null,"currency":null}]},)"
                           R"("earnings":)" + kEmpty + R"(,"news":)" + kEmpty + R"(,"macro_data":)" + kEmpty +
                               R"(,"futures":)" + kEmpty + R"(},"generated_at":"2025-03-07 07:05"})")
      << "raw_data an object, the quote's unknown member gone, generated_at the stored text";
}

TEST_F(StoredBriefings, UnreadableDataIsReplacedOnlyInItsRow) {
  seed_seven();
  // Valid JSON that lacks one section, futures. Row 5 gets this text and row 3 gets text that is
  // no JSON at all; both must end in the same substitute.
  const std::string without_futures =
      R"({"quotes":)" + kEmpty + R"(,"earnings":)" + kEmpty + R"(,"news":)" + kEmpty + R"(,"macro_data":)" + kEmpty + "}";
  sql("UPDATE briefings SET raw_data = '" + without_futures + "' WHERE id = 5");
  sql("UPDATE briefings SET raw_data = 'kein JSON', created_at = 'irgendwann' WHERE id = 3");
  const auto answer = get_briefings();
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto list = Json::parse(answer.json);
  // The text 'irgendwann' sorts after the "2025-..." dates, so a listing ordered by created_at
  // would put row 3 first. The expected order holds only when the id decides.
  ASSERT_EQ(ids(list), (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
  const std::string substitute =
      R"({"quotes":{"status":"error","message":"Rohdaten unlesbar","items":[]},)"
      R"("earnings":{"status":"not_configured","message":null,"items":[]},)"
      R"("news":{"status":"not_configured","message":null,"items":[]},)"
      R"("macro_data":{"status":"not_configured","message":null,"items":[]},)"
      R"("futures":{"status":"not_configured","message":null,"items":[]}})";
  // Entry i of the list is row 7 - i, so list[2] is row 5 and list[4] is row 3. Summary and
  // generated_at keep their stored values beside the substitute.
  EXPECT_EQ(list[2]["raw_data"].dump(), substitute);
  EXPECT_EQ(list[2]["summary"], "Zusammenfassung 5");
  EXPECT_EQ(list[4]["raw_data"].dump(), substitute);
  EXPECT_EQ(list[4]["generated_at"], "irgendwann");
  for (int i : {0, 1, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]["raw_data"]["quotes"]["items"][0]["symbol"], "S" + std::to_string(7 - i));
  }
  // The stored text stays as it was.
  auto db = t.app.state()->db.lock();
  // Read straight from the table, since the listing shows only the substitute and could not reveal
  // that the row had been overwritten.
  SQLite::Statement stored((*db)->raw(), "SELECT raw_data FROM briefings WHERE id = 5");
  ASSERT_TRUE(stored.executeStep());
  EXPECT_EQ(stored.getColumn(0).getString(), without_futures);
}

TEST_F(StoredBriefings, ARowOfTheWrongShapeFailsTheListing) {
  struct Case {
    std::string name;
    std::string change;  // SQL applied to the seven seeded rows
    std::string error;   // empty: the listing answers
  };
  // What counts is the type SQLite stored, not the content: the blob '{}' is refused although its
  // bytes are JSON, while an empty summary is still text. Row 2 lies outside the newest five, so
  // its NULL summary does no harm.
  const std::vector<Case> cases = {
      {"NULL summary", "UPDATE briefings SET summary = NULL WHERE id = 6",
       "Briefing nicht lesbar: Spalte summary ist kein Text"},
      {"NULL summary outside the newest five", "UPDATE briefings SET summary = NULL WHERE id = 2", ""},
      {"empty summary", "UPDATE briefings SET summary = '' WHERE id = 6", ""},
      {"raw_data as a blob", "UPDATE briefings SET raw_data = CAST('{}' AS BLOB) WHERE id = 4",
       "Briefing nicht lesbar: Spalte raw_data ist kein Text"},
      {"created_at as a blob", "UPDATE briefings SET created_at = x'3230' WHERE id = 7",
       "Briefing nicht lesbar: Spalte created_at ist kein Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same seven rows; without the delete, the previous case's change
    // would still be there and ids 1 to 7 would be inserted a second time.
    sql("DELETE FROM briefings");
    seed_seven();
    sql(c.change);
    const auto answer = get_briefings();
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(ids(Json::parse(answer.json)), (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
    } else {
      ASSERT_FALSE(answer.ok) << answer.json;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // The statement was reset after the failing row: the next listing reads afresh.
  sql("UPDATE briefings SET created_at = 'x' WHERE id = 7");
  // The last case left a blob in created_at of row 7. Now that it holds text again, the listing
  // must answer.
  EXPECT_TRUE(get_briefings().ok);
}

TEST_F(StoredBriefings, ATableThatCannotBeQueriedAnswersTheDatabaseText) {
  sql("DROP TABLE briefings");
  const auto answer = get_briefings();
  ASSERT_FALSE(answer.ok);
  // SQLite's own message arrives without the "Briefing nicht lesbar" prefix that a row of the
  // wrong shape gets.
  EXPECT_EQ(answer.error(), "no such table: briefings");
}

TEST_F(StoredBriefings, APoisonedLockAnswersItsText) {
  // Seeding takes the same lock, so it has to come before the poisoning.
  seed_seven();
  test::poison_db_lock(*t.app.state());
  const auto answer = get_briefings();
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace korvex::briefing
