/*
 * Reads and writes rows of `app_settings` by key, first through direct calls on a seeded state and
 * then as JSON commands through the dispatcher. Writes go through the state's own connection,
 * while most checks of stored rows use a second connection to the same database file, so they see
 * what was really committed. A write to one of four preference keys also adds a row to
 * `activity_log` when the value changes, and several tests compare that log in full. Within a test
 * the steps share one database, so their order matters.
 */
#include "config/settings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "db/database.hpp"
#include "support/fresh_state.hpp"
#include "support/temp_dir.hpp"
#include "support/dispatch_call.hpp"

namespace korvex::config {
namespace {

using test::TempDir;

struct Fresh : test::FreshState {
  // A second connection on the same file: reads what was committed, also
  // while `state`'s lock is poisoned.
  std::vector<std::string> column(const std::string& sql) {
    // Opened anew for each call and read-only, so a check can't alter the rows it looks at and
    // sees the commits made so far.
    SQLite::Database other((dir / "k.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(other, sql);
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  std::vector<std::string> activity() { return column("SELECT message FROM activity_log ORDER BY id"); }
};

// Builds the expected log text by plain concatenation without JSON escaping, so a value with
// quotes has to be passed with a backslash already in front of each quote, as the last step of the
// write test does.
std::string changed(const std::string& setting, const std::string& value) {
  return R"(t:{"k":"setting_changed","p":{"setting":")" + setting + R"(","value":")" + value + R"("}})";
}

TEST(GetSetting, AnswersTheStoredValueOrTheEmptyText) {
  Fresh f;
  f.raw("INSERT INTO app_settings (key, value) VALUES ('leer', ''), ('Gross', 'A'), ('json', '{\"a\":[1,2]}')");
  struct Case {
    std::string key, expected;
  };
  // A key without a row, a stored empty text and the empty key all succeed with "", so this call
  // can't tell absent from empty. Keys compare by case: `gross` misses the stored `Gross`. The
  // first three rows are not inserted above; they come with the fresh database.
  const std::vector<Case> cases = {
      {"language", "de"},         {"theme", "system"}, {"first_run", "true"}, {"nie_geschrieben", ""},
      {"leer", ""},               {"gross", ""},       {"Gross", "A"},        {"json", R"({"a":[1,2]})"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto value = get_setting(*f.state, c.key);
    ASSERT_TRUE(value) << c.key << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.key;
  }
}

TEST(SetSetting, StoresValuesUnchangedAndLogsOnlyChangedPreferences) {
  Fresh f;
  struct Step {
    std::string key, value;
    std::optional<std::string> entry;  // the activity entry this write adds
  };
  // An entry is due only when a logged key gets a value other than the stored one. `theme` starts
  // as `system`: `dark` logs, `dark` again does not, and the later empty and quoted texts both
  // log. `Theme` makes a row of its own and leaves `theme` alone. The twelve steps leave six
  // entries.
  const std::vector<Step> steps = {
      {"theme", "dark", changed("theme", "dark")},
      {"theme", "dark", std::nullopt},  // same value: no second entry
      {"language", "de", std::nullopt},  // the seeded value
      {"language", "en", changed("language", "en")},
      {"claude_model", "claude-sonnet", changed("claude_model", "claude-sonnet")},  // no row before
      {"direction_colors", "neutral", changed("direction_colors", "neutral")},
      {"Theme", "light", std::nullopt},  // the comparison is case-sensitive
      {"last_view", "bots", std::nullopt},
      {"last_view", "scan", std::nullopt},
      {"sidebar_collapsed", " 1 ", std::nullopt},
      {"theme", "", changed("theme", "")},
      {"theme", "Dark \"neu\" ü", changed("theme", "Dark \\\"neu\\\" ü")},
  };
  std::vector<std::string> expected_log;
  for (const auto& s : steps) {
    auto answer = set_setting(*f.state, s.key, s.value);
    ASSERT_TRUE(answer) << s.key << ": " << answer.error();
    EXPECT_EQ(*answer, "ok");
    auto read = get_setting(*f.state, s.key);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, s.value) << s.key;
    if (s.entry) expected_log.push_back(*s.entry);
    EXPECT_EQ(f.activity(), expected_log) << "after " << s.key << " = " << s.value;
  }
  EXPECT_EQ(f.column("SELECT category FROM activity_log GROUP BY category"), std::vector<std::string>{"setup"});
}

TEST(SetSetting, EveryWriteRefreshesUpdatedAt) {
  Fresh f;
  for (const char* value : {"dark", "dark"}) {
    // Two writes close together could carry the same time, so the stamp is set far back to make a
    // missing refresh visible. The second round writes a value that is already stored.
    f.raw("UPDATE app_settings SET updated_at = '2000-01-01 00:00:00' WHERE key = 'theme'");
    ASSERT_TRUE(set_setting(*f.state, "theme", value));
    const auto stamp = f.column("SELECT updated_at FROM app_settings WHERE key = 'theme'");
    ASSERT_EQ(stamp.size(), 1u);
    EXPECT_NE(stamp[0], "2000-01-01 00:00:00");
    // `datetime` gives UTC text from year down to second, so comparing the texts compares the
    // times. This rejects a stamp that is new but too old.
    EXPECT_EQ(f.column("SELECT updated_at >= datetime('now', '-1 minute') FROM app_settings WHERE key = 'theme'"),
              std::vector<std::string>{"1"});
  }
}

TEST(SetSetting, AFailedWriteAnswersTheErrorAndLeavesNoEntry) {
  struct Case {
    std::string name;
    std::string setup_sql;  // makes the upsert fail
    std::string expected_error;
  };
  // One trigger stands before inserts and one before updates, so the write is refused whichever
  // way it reaches the row. Each error is expected as the database words it, with no prefix.
  const std::vector<Case> cases = {
      {"read-only connection", "PRAGMA query_only = ON", "attempt to write a readonly database"},
      {"refused by the database",
       "CREATE TRIGGER sperre_neu BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;"
       "CREATE TRIGGER sperre_alt BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;",
       "gesperrt"},
  };
  for (const auto& c : cases) {
    Fresh f;
    f.raw(c.setup_sql);
    for (const char* key : {"theme", "last_view"}) {
      auto answer = set_setting(*f.state, key, "dark");
      ASSERT_FALSE(answer) << c.name << " / " << key;
      EXPECT_EQ(answer.error(), c.expected_error) << c.name;
    }
    EXPECT_EQ(f.activity(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(f.column("SELECT value FROM app_settings WHERE key = 'theme'"), std::vector<std::string>{"system"});
    // `last_view` had no row before, so the list must be empty; a list holding one empty text
    // would mean that a row was written.
    EXPECT_EQ(f.column("SELECT value FROM app_settings WHERE key = 'last_view'"), std::vector<std::string>{});
  }
}

TEST(SetSetting, AnUnreadableStoredPreferenceEndsTheCommandBeforeWriting) {
  Fresh f;
  f.raw("UPDATE app_settings SET value = X'00FF' WHERE key = 'theme'");
  auto answer = set_setting(*f.state, "theme", "dark");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Einstellung „theme“ ist kein Text");
  // Text written by the command would answer `text` here, so `blob` shows that the old row was
  // left alone.
  EXPECT_EQ(f.column("SELECT typeof(value) FROM app_settings WHERE key = 'theme'"), std::vector<std::string>{"blob"});
  EXPECT_EQ(f.activity(), std::vector<std::string>{});
  // Keys outside the logged four are written without reading first.
  f.raw("UPDATE app_settings SET value = X'00FF' WHERE key = 'first_run'");
  EXPECT_TRUE(set_setting(*f.state, "first_run", "false"));
  EXPECT_EQ(get_setting(*f.state, "first_run").value_or("?"), "false");
}

TEST(Settings, APoisonedLockAnswersItsTextAndWritesNothing) {
  Fresh f;
  test::poison_db_lock(*f.state);
  auto read = get_setting(*f.state, "theme");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "poisoned lock: another task failed inside");
  auto write = set_setting(*f.state, "theme", "dark");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(f.column("SELECT value FROM app_settings WHERE key = 'theme'"), std::vector<std::string>{"system"});
  EXPECT_EQ(f.activity(), std::vector<std::string>{});
}

TEST(Settings, NativeReadAndWriteShareTheTable) {
  Fresh f;
  // `c` refers to what this guard protects, so `db` has to stay in scope to the end. At this level
  // a missing row is `nullopt` and differs from a stored empty text.
  auto db = f.state->db.lock();
  ASSERT_TRUE(db);
  auto& c = **db;
  EXPECT_EQ(read_setting(c, "server_host_x").value(), std::nullopt);
  ASSERT_TRUE(write_setting(c, "server_host_x", "ja"));
  EXPECT_EQ(read_setting(c, "server_host_x").value(), std::optional<std::string>("ja"));
  ASSERT_TRUE(write_setting(c, "server_host_x", ""));
  EXPECT_EQ(read_setting(c, "server_host_x").value(), std::optional<std::string>(""));
}

TEST(SettingsCommands, ThePageReachesSettingsAndActivityThroughTheDispatcher) {
  test::TestApp t;
  ASSERT_TRUE(t.app.state());
  struct Step {
    std::string command;
    nlohmann::json payload;
    bool ok;
    std::string answer;  // JSON text of the value or of the error
  };
  // Two writes of `dark` give one entry, `last_view` gives none and the call without `value`
  // fails. Each activity query before the clearing therefore finds one entry, the first clearing
  // answers 1 and the second 0. An empty `answer` on an activity query selects the one-entry check
  // below.
  const std::vector<Step> steps = {
      {"get_setting", {{"key", "theme"}}, true, R"("system")"},
      {"get_setting", {{"key", "nie_geschrieben"}}, true, R"("")"},
      {"set_setting", {{"key", "theme"}, {"value", "dark"}}, true, R"("ok")"},
      {"set_setting", {{"key", "theme"}, {"value", "dark"}}, true, R"("ok")"},
      {"get_setting", {{"key", "theme"}}, true, R"("dark")"},
      {"set_setting", {{"key", "last_view"}, {"value", ""}, {"extra", 1}}, true, R"("ok")"},
      {"set_setting", {{"key", "theme"}}, false,
       R"("invalid args `value` for command `set_setting`: command set_setting missing required key value")"},
      {"get_recent_activity", nlohmann::json::object(), true, ""},
      {"get_recent_activity", {{"limit", nullptr}}, true, ""},
      {"get_recent_activity", {{"limit", 1}}, true, ""},
      {"clear_activity_log", nlohmann::json::object(), true, "1"},
      {"get_recent_activity", {{"limit", 5}}, true, "[]"},
      {"clear_activity_log", nlohmann::json::object(), true, "0"},
  };
  // Everything after the timestamp, which can't be known beforehand. The message is itself
  // JSON-like text, so its quotes appear escaped once more inside the answer.
  const std::string entry = R"(,"category":"setup","message":"t:{\"k\":\"setting_changed\",\"p\":{\"setting\":\"theme\",\"value\":\"dark\"}}"})";
  for (const auto& s : steps) {
    test::Call call(s.command, s.payload);
    ASSERT_TRUE(invoke_handler(t.app, call.invocation)) << s.command;
    ASSERT_TRUE(call.answered_now()) << s.command << " runs synchronously";
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, s.ok) << s.command << " " << s.payload.dump() << ": " << answer->json;
    if (s.command == "get_recent_activity" && s.answer.empty()) {
      // One entry: {"id":1,"created_at":"…",…} with the members in order.
      const auto list = nlohmann::ordered_json::parse(answer->json);
      ASSERT_EQ(list.size(), 1u) << answer->json;
      EXPECT_EQ(list[0]["id"], 1);
      // `ordered_json` keeps the members as they stood in the text; plain `json` would sort them
      // by name.
      EXPECT_EQ(list[0].begin().key(), "id");
      EXPECT_TRUE(answer->json.ends_with(entry + "]")) << answer->json;
    } else {
      EXPECT_EQ(answer->json, s.answer) << s.command << " " << s.payload.dump();
    }
  }
}

}  // namespace
}  // namespace korvex::config
