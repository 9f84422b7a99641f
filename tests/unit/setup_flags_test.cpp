/*
 * Checks yes/no/unknown flags kept as text in `app_settings`: an optional boolean is stored as
 * `ja`, `nein` or the empty text and read back as a `Tristand`. Flags are written through the app
 * or through a database that the caller has already locked, and the stored text is compared over a
 * second connection. Further tests expect failed writes to leave the old rows in place and return
 * normally. The last two need no database: they check how keys are put together and how lines of
 * program output become a flag.
 */
#include "config/setup_flags.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex::config {
namespace {

using test::TempDir;

// An application with its state registered on a fresh database.
struct Registered : test::TestApp {
  // Read through a second connection, so it also works behind a poisoned lock.
  std::optional<std::string> stored(const std::string& key) {
    SQLite::Database other(database_file().string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(other, "SELECT value FROM app_settings WHERE key = ?1");
    q.bind(1, key);
    // `nullopt` means there is no row, while an empty string is a row holding the unknown flag.
    // The tests below depend on that difference.
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
  }
  std::string updated_at(const std::string& key) {
    SQLite::Database other(database_file().string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(other, "SELECT updated_at FROM app_settings WHERE key = ?1");
    q.bind(1, key);
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
  // Takes the app's own lock, so unlike `stored` it needs a registered state and a lock that is
  // not poisoned.
  Tristand read(const std::string& key) {
    auto db = app.state()->db.lock();
    return read_setting_value(**db, key);
  }
  void raw(const std::string& sql) {
    auto db = app.state()->db.lock();
    (*db)->raw().exec(sql);
  }
};

TEST(SetupFlags, WritersStoreJaNeinOrEmptyAndReadersMapThemBack) {
  struct Case {
    std::optional<bool> flag;
    std::string stored;
    Tristand read;
  };
  const std::vector<Case> cases = {
      {true, "ja", Tristand::ja},
      {false, "nein", Tristand::nein},
      {std::nullopt, "", Tristand::unbekannt},
  };
  // Shared by all cases, so the later rounds overwrite existing rows: `engine_bereit` goes from
  // `ja` to `nein` to the empty text.
  Registered r;
  for (const auto& c : cases) {
    set_setting_flag(r.app, kEngineBereit, c.flag);
    EXPECT_EQ(r.stored("engine_bereit"), c.stored);
    EXPECT_EQ(r.read("engine_bereit"), c.read);

    {
      // The inner block ends the guard's life before `r.read` takes the same lock.
      auto db = r.app.state()->db.lock();
      write_setting_flag(**db, kWaechterAktiv, c.flag);
    }
    EXPECT_EQ(r.stored("waechter_aktiv"), c.stored);
    EXPECT_EQ(r.read("waechter_aktiv"), c.read);

    // Each call writes both flags, so the one passed as `nullopt` is emptied even if it held a
    // value. Running it both ways round would also show swapped keys.
    set_server_flags(r.app, c.flag, std::nullopt);
    EXPECT_EQ(r.stored("server_verbunden"), c.stored);
    EXPECT_EQ(r.stored("server_vorbereitet"), "");
    set_server_flags(r.app, std::nullopt, c.flag);
    EXPECT_EQ(r.stored("server_verbunden"), "");
    EXPECT_EQ(r.stored("server_vorbereitet"), c.stored);
  }
}

TEST(SetupFlags, ReadersAnswerUnknownForEverythingButExactJaAndNein) {
  Registered r;
  r.raw("INSERT INTO app_settings (key, value) VALUES "
        "('f_ja', 'ja'), ('f_nein', 'nein'), ('f_Ja', 'Ja'), ('f_nein_blank', 'nein '), ('f_leer', ''), "
        "('f_true', 'true'), ('f_eins', '1'), ('f_blob', X'6A61')");
  struct Case {
    std::string key;
    Tristand expected;
  };
  // The match is exact, with no trimming, case folding or other spellings of true. `f_blob` fails
  // by its storage type, and `f_fehlt` has no row.
  const std::vector<Case> cases = {
      {"f_ja", Tristand::ja},          {"f_nein", Tristand::nein},        {"f_Ja", Tristand::unbekannt},
      {"f_nein_blank", Tristand::unbekannt}, {"f_leer", Tristand::unbekannt}, {"f_true", Tristand::unbekannt},
      {"f_eins", Tristand::unbekannt}, {"f_blob", Tristand::unbekannt},  {"f_fehlt", Tristand::unbekannt},
  };
  for (const auto& c : cases) EXPECT_EQ(r.read(c.key), c.expected) << c.key;

  // A read error (the table gone) is unknown as well, not a failure.
  r.raw("DROP TABLE app_settings");
  EXPECT_EQ(r.read("f_ja"), Tristand::unbekannt);
}

TEST(SetupFlags, RewritingRefreshesTheRowAndNoneKeepsTheRow) {
  Registered r;
  set_setting_flag(r.app, kServerIpv4, true);
  r.raw("UPDATE app_settings SET updated_at = '2000-01-01 00:00:00' WHERE key = 'server_ipv4'");
  set_setting_flag(r.app, kServerIpv4, true);
  EXPECT_NE(r.updated_at("server_ipv4"), "2000-01-01 00:00:00");
  set_setting_flag(r.app, kServerIpv4, std::nullopt);
  // A deleted row would give `nullopt` and fail here; clearing a flag has to keep the row with an
  // empty text.
  EXPECT_EQ(r.stored("server_ipv4"), std::optional<std::string>(""));
}

TEST(SetupFlags, APoisonedLockOrAFailedWriteChangesNothingAndReturnsNormally) {
  {
    Registered r;
    // Both flags start as `ja`, so a write that slipped through the poisoned lock would show as
    // `nein`.
    set_server_flags(r.app, true, true);
    test::poison_db_lock(*r.app.state());
    set_setting_flag(r.app, kEngineBereit, true);
    set_server_flags(r.app, false, false);
    EXPECT_EQ(r.stored("engine_bereit"), std::nullopt);
    EXPECT_EQ(r.stored("server_verbunden"), "ja");
    EXPECT_EQ(r.stored("server_vorbereitet"), "ja");
  }
  {
    Registered r;
    set_setting_flag(r.app, kWebPanelEingerichtet, true);
    r.raw("PRAGMA query_only = ON");
    set_setting_flag(r.app, kWebPanelEingerichtet, false);
    EXPECT_EQ(r.stored("web_panel_eingerichtet"), "ja");
    auto db = r.app.state()->db.lock();
    EXPECT_TRUE(db) << "a failed write leaves the lock healthy";
  }
  {
    // Before `AppState` is registered there is nothing to write to.
    TempDir dir;
    Runtime runtime(1);
    App app(Options{}, runtime);
    set_setting_flag(app, kEngineBereit, true);
    set_server_flags(app, true, true);
    EXPECT_FALSE(app.state());
  }
}

TEST(SetupFlags, KeysAreBuiltOneWay) {
  struct Case {
    std::int64_t id;
    std::string direction, expected;
  };
  // Blanks, tabs and line breaks around the direction go and the rest is upper-cased, while the id
  // is printed as it is: 3 with `\tShort\n` gives `alarm_3_SHORT`, and -1 keeps its sign.
  const std::vector<Case> cases = {
      {7, " short ", "alarm_7_SHORT"}, {7, "long", "alarm_7_LONG"},   {12, "LONG", "alarm_12_LONG"},
      {3, "\tShort\n", "alarm_3_SHORT"}, {-1, "long", "alarm_-1_LONG"},
  };
  for (const auto& c : cases) EXPECT_EQ(alarm_key(c.id, c.direction), c.expected);
  EXPECT_EQ(bot_gestartet_key(42), "bot_42_gestartet");
  EXPECT_EQ(bot_gestartet_key(0), "bot_0_gestartet");
}

TEST(SetupFlags, WatcherMarkerLines) {
  struct Case {
    std::string output;
    std::optional<bool> expected;
  };
  // A line starting with `FEHLER Wächter` gives false whether the `SCHRITT Wächter` line comes
  // before or after it. Without one, a line starting with `SCHRITT Wächter` gives true, and more
  // text may follow the marker.
  const std::vector<Case> cases = {
      {"SCHRITT Pakete\nSCHRITT Wächter eingerichtet\nFERTIG\n", true},
      {"SCHRITT Wächter\nFEHLER Wächter startet nicht\n", false},
      {"FEHLER Wächter\nSCHRITT Wächter\n", false},
      {"SCHRITT Pakete\nFERTIG", std::nullopt},
      {"", std::nullopt},
      {"  SCHRITT Wächter\n", std::nullopt},  // only at the start of a line
      {"INFO: SCHRITT Wächter", std::nullopt},
      {"FERTIG\nSCHRITT Wächter", true},  // last line without a line break
  };
  for (const auto& c : cases) EXPECT_EQ(waechter_marker(c.output), c.expected) << c.output;
}

}  // namespace
}  // namespace korvex::config
