// Local dates of fill times against the database's own date() and
// strftime('%Y') in zones with summer time, half-hour and midnight changes
// and odd offsets, every 7.5 minutes through a year and at the ends of the
// range where the database asks the zone itself.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/bot_handel/lokaler_tag.hpp"
#include "support/trade_rows.hpp"

namespace korvex::bot_handel {
namespace {

constexpr std::int64_t kAb = 31'536'000;      // 1971-01-01 00:00:00 UTC
constexpr std::int64_t kBis = 2'145'916'800;  // 2038-01-01 00:00:00 UTC

// Seconds `von` to `bis` in steps of `schritt`, compared one by one.
void vergleichen(SQLite::Database& db, LokaleTage& tage, std::int64_t von, std::int64_t bis, std::int64_t schritt) {
  SQLite::Statement query(db,
                          "WITH RECURSIVE n(s) AS (SELECT ?1 UNION ALL SELECT s + ?3 FROM n WHERE s + ?3 <= ?2)\n"
                          "SELECT s, date(s, 'unixepoch', 'localtime'),\n"
                          "       CAST(strftime('%Y', s, 'unixepoch', 'localtime') AS INTEGER) FROM n");
  query.bind(1, von);
  query.bind(2, bis);
  query.bind(3, schritt);
  int verglichen = 0, falsch = 0;
  while (query.executeStep()) {
    const std::int64_t s = query.getColumn(0).getInt64();
    const auto tag = tage.tag(s);
    ASSERT_TRUE(tag.has_value()) << s;
    const std::string text(tag->text.data(), tag->text.size());
    if (text != query.getColumn(1).getString() || tag->jahr != query.getColumn(2).getInt()) {
      if (++falsch <= 5)
        ADD_FAILURE() << s << ": " << text << " " << tag->jahr << " statt " << query.getColumn(1).getString();
    }
    ++verglichen;
  }
  EXPECT_GT(verglichen, 0);
}

TEST(LokaleTage, AgreeWithTheDatabaseInEveryKindOfZone) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  for (const char* zone : {"UTC", "<-05>5", "Europe/Berlin", "Australia/Lord_Howe", "America/Havana",
                           "Asia/Kathmandu", "America/St_Johns", "Pacific/Chatham"}) {
    SCOPED_TRACE(zone);
    test::TimeZone tz(zone);
    LokaleTage tage;
    // A year with every change of the zone, days taken in time order as the listing does.
    vergleichen(db, tage, test::utc_ms(2025, 1, 1) / 1000, test::utc_ms(2026, 1, 2) / 1000, 450);
    // Newest first, as the fills come, and a day after a jump back in time.
    LokaleTage rueckwaerts;
    for (std::int64_t s = test::utc_ms(2024, 11, 4) / 1000; s > test::utc_ms(2024, 3, 1) / 1000; s -= 3'571) {
      const auto tag = rueckwaerts.tag(s);
      ASSERT_TRUE(tag.has_value());
      SQLite::Statement q(db, "SELECT date(?1, 'unixepoch', 'localtime')");
      q.bind(1, s);
      ASSERT_TRUE(q.executeStep());
      ASSERT_EQ(std::string(tag->text.data(), tag->text.size()), q.getColumn(0).getString()) << s;
    }
    // The first and last seconds of the range.
    vergleichen(db, tage, kAb, kAb + 86'400, 1'800);
    vergleichen(db, tage, kBis - 86'400, kBis - 1, 1'799);
  }
}

// Beyond the range the database maps years before it asks the zone: no date here.
TEST(LokaleTage, NothingOutsideTheRangeTheZoneIsAskedFor) {
  test::TimeZone tz("Europe/Berlin");
  LokaleTage tage;
  for (std::int64_t s : {std::int64_t{-1}, std::int64_t{0}, kAb - 1, kBis, kBis + 86'400})
    EXPECT_FALSE(tage.tag(s).has_value()) << s;
  EXPECT_TRUE(tage.tag(kAb).has_value());
  EXPECT_TRUE(tage.tag(kBis - 1).has_value());
}

}  // namespace
}  // namespace korvex::bot_handel
