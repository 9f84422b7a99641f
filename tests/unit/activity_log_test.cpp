/*
 * Exercises the activity log by writing entries through log_activity or raw SQL, reading them back
 * with get_recent_activity and removing them with clear_activity_log. A logged entry is a key with
 * its parameters, stored as one JSON text behind the prefix t:, and reads return the highest id
 * first. Reading and clearing lock the database through the shared state themselves, so the Fresh
 * helper gives up its own lock before a read follows. Failures are provoked by dropping the table,
 * storing a blob in a text column or poisoning the lock. The last test checks the entry that
 * application setup writes.
 */
#include "db/activity_log.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/lifecycle.hpp"
#include "app/logging.hpp"
#include "app/version.hpp"
#include "db/database.hpp"
#include "support/fresh_state.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "support/temp_dir.hpp"

namespace korvex::db {
namespace {

using test::LogCapture;
using test::TempDir;

struct Fresh : test::FreshState {
  void log(std::string_view category, std::string_view key,
           const nlohmann::ordered_json& parameters = nlohmann::ordered_json::object()) {
    // The guard lives until this method returns, so a later read can take the same lock. The
    // result is dereferenced without a check, so log must not be called once the lock is poisoned.
    auto db = state->db.lock();
    log_activity(**db, category, key, parameters);
  }
  std::vector<std::string> messages() {
    // 500 is the largest number of rows a read returns, so more entries than that would be cut off
    // here. A failed read also gives an empty vector; a test that must tell the two apart has to
    // call get_recent_activity itself.
    auto entries = get_recent_activity(*state, 500);
    std::vector<std::string> out;
    if (entries)
      for (const auto& e : *entries) out.push_back(e.message);
    return out;
  }
};

TEST(LogActivity, StoresTheKeyAndParametersInOrderBehindThePrefix) {
  Fresh f;
  struct Case {
    std::string category, key;
    nlohmann::ordered_json parameters;
    std::string expected;
  };
  nlohmann::ordered_json setting;
  setting["setting"] = "theme";
  setting["value"] = "dark";
  // These two names are deliberately out of alphabetical order: a JSON type that sorts its keys
  // would write funding before trades and fail the comparison.
  nlohmann::ordered_json counted;
  counted["trades"] = 12;
  counted["funding"] = 0;
  nlohmann::ordered_json names;
  names["count"] = 2;
  names["names"] = "BTC Bot, ETH Bot";
  nlohmann::ordered_json quoted;
  quoted["name"] = "„Nacht\" \\ Bot\n€";
  nlohmann::ordered_json listed;
  listed["bots"] = {"BTC Bot", "Äther"};
  const std::vector<Case> cases = {
      {"system", "voice_on", nlohmann::ordered_json::object(), R"(t:{"k":"voice_on","p":{}})"},
      {"setup", "setting_changed", setting, R"(t:{"k":"setting_changed","p":{"setting":"theme","value":"dark"}})"},
      {"bot", "history_fetched", counted, R"(t:{"k":"history_fetched","p":{"trades":12,"funding":0}})"},
      {"bot", "bots_online", names, R"(t:{"k":"bots_online","p":{"count":2,"names":"BTC Bot, ETH Bot"}})"},
      {"bot", "bot_added", quoted, "t:{\"k\":\"bot_added\",\"p\":{\"name\":\"„Nacht\\\" \\\\ Bot\\n€\"}}"},
      {"bot", "key_sent_to_bots", listed, R"(t:{"k":"key_sent_to_bots","p":{"bots":["BTC Bot","Äther"]}})"},
  };
  for (const auto& c : cases) f.log(c.category, c.key, c.parameters);

  auto entries = get_recent_activity(*f.state, std::nullopt);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // With six cases, i = 0 reads index 5, the oldest entry, which has id 1.
    const auto& entry = (*entries)[cases.size() - 1 - i];  // newest first
    EXPECT_EQ(entry.category, cases[i].category);
    EXPECT_EQ(entry.message, cases[i].expected);
    EXPECT_EQ(entry.id, static_cast<std::int64_t>(i + 1));
    // The stored JSON reads back to the very parameters written.
    const auto parsed = nlohmann::ordered_json::parse(entry.message.substr(2));
    // substr(2) above drops the two characters of the prefix, leaving text that must parse as JSON
    // by itself.
    EXPECT_EQ(parsed["p"], cases[i].parameters);
  }
}

TEST(LogActivity, AFailedInsertIsOnlyLogged) {
  Fresh f;
  f.raw("DROP TABLE activity_log");
  // The capture begins after the table is dropped, so the expected text holds just the one warning
  // caused by the insert.
  LogCapture logs({log::kDb});
  f.log("system", "voice_off");
  EXPECT_EQ(logs.text(), "warning korvex_core_lib::db: Aktivitätslog: no such table: activity_log\n");
  auto db = f.state->db.lock();
  EXPECT_TRUE(db) << "the lock stays healthy";
}

TEST(GetRecentActivity, LimitsAreBoundedAndOrderIsByIdNewestFirst) {
  Fresh f;
  // 600 entries sharing a handful of seconds: the order comes from the id alone.
  f.raw("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO activity_log (created_at, category, message) "
        "SELECT '2024-05-01 12:00:0' || (i % 3), 'bot', 'e' || i FROM n");
  // A missing limit gives 50, 0 is raised to 1 and anything above 500 is lowered to 500. The
  // largest 32-bit value is included because it would turn negative if it were narrowed to a
  // signed type before the bound is applied.
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 50}, {0, 1}, {1, 1}, {7, 7}, {500, 500}, {501, 500}, {10000, 500}, {4294967295u, 500},
  };
  for (const auto& c : cases) {
    auto entries = get_recent_activity(*f.state, c.limit);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), c.expected) << (c.limit ? std::to_string(*c.limit) : "ohne");
    for (std::size_t i = 0; i < entries->size(); ++i) {
      // Entry 599 has second 2 (599 % 3) and entry 600 has second 0, so sorting by created_at
      // would put 599 first and fail here.
      EXPECT_EQ((*entries)[i].id, static_cast<std::int64_t>(600 - i));
      EXPECT_EQ((*entries)[i].message, "e" + std::to_string(600 - i));
    }
  }
}

TEST(GetRecentActivity, EntriesSerialiseWithTheirFieldsInOrder) {
  Fresh f;
  f.raw("INSERT INTO activity_log (created_at, category, message) VALUES ('2024-05-01 12:00:00', 'scan', 'x')");
  auto entries = get_recent_activity(*f.state, 1);
  ASSERT_TRUE(entries);
  nlohmann::ordered_json json = *entries;
  EXPECT_EQ(json.dump(), R"([{"id":1,"created_at":"2024-05-01 12:00:00","category":"scan","message":"x"}])");
}

TEST(GetRecentActivity, AnUnreadableRowEndsTheListWithAnError) {
  Fresh f;
  // X'00' is a blob literal, which SQLite keeps as a blob even in a text column. The bad row has
  // id 2, so the read has already passed the good row 3 when it fails; the caller gets the error
  // and no partial list.
  f.raw("INSERT INTO activity_log (created_at, category, message) VALUES "
        "('2024-05-01 12:00:00', 'bot', 'alt'), ('2024-05-01 12:00:01', 'bot', X'00'), "
        "('2024-05-01 12:00:02', 'bot', 'neu')");
  auto entries = get_recent_activity(*f.state, 10);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), "Aktivitätseintrag nicht lesbar: Spalte message ist kein Text");
  // The failed read leaves nothing open: the log can still be folded into the file.
  auto db = f.state->db.lock();
  ASSERT_TRUE(db);
  SQLite::Statement checkpoint((*db)->raw(), "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(checkpoint.executeStep());
  // Column 0 of the checkpoint result is the busy flag. A read statement still open after the
  // error would block the truncation and make it 1.
  EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0);
}

TEST(ClearActivityLog, AnswersTheCountAndIdsContinueAfterwards) {
  Fresh f;
  auto empty = clear_activity_log(*f.state);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, 0);

  for (int i = 0; i < 3; ++i) f.log("system", "voice_on");
  auto cleared = clear_activity_log(*f.state);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 3);
  EXPECT_EQ(f.messages(), std::vector<std::string>{});

  f.log("system", "voice_off");
  auto entries = get_recent_activity(*f.state, std::nullopt);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // The three cleared rows had ids 1 to 3. Clearing must not restart the numbering, so the next
  // entry gets 4 although the table was empty.
  EXPECT_EQ(entries->front().id, 4);
}

TEST(ActivityCommands, ErrorsComeBackAsTexts) {
  {
    Fresh f;
    f.raw("DROP TABLE activity_log");
    auto listed = get_recent_activity(*f.state, std::nullopt);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "no such table: activity_log");
    auto cleared = clear_activity_log(*f.state);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "no such table: activity_log");
  }
  {
    Fresh f;
    f.log("system", "voice_on");
    // The entry is logged before the poisoning because Fresh::log needs a healthy lock. The row
    // itself stays intact, so the errors below come from the lock alone.
    test::poison_db_lock(*f.state);
    auto listed = get_recent_activity(*f.state, 5);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "poisoned lock: another task failed inside");
    auto cleared = clear_activity_log(*f.state);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "poisoned lock: another task failed inside");
  }
}

TEST(ActivityAtStart, SetupWritesTheStartEntryWithTheVersion) {
  // The background tasks the setup hook starts end before the app does.
  test::TestApp started(false);
  App& app = started.app;
  ASSERT_TRUE(setup_app(app));
  auto entries = get_recent_activity(*app.state(), std::nullopt);
  ASSERT_TRUE(entries) << entries.error();
  // Exactly one entry is expected, so anything else that setup starts to log will fail this test.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().category, "system");
  EXPECT_EQ(entries->front().message,
            "t:{\"k\":\"app_started\",\"p\":{\"version\":\"" + std::string(kAppVersion) + "\"}}");
}

}  // namespace
}  // namespace korvex::db
