// The closed-trade fold and its evaluation on a real database file: one table
// of small sets of stored fills and what they evaluate to.
#include "modules/bot_handel/handel_auswerten.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <vector>

#include "support/test_app.hpp"
#include "support/trade_rows.hpp"

namespace korvex::bot_handel {
namespace {

using test::Fill;
using test::Funding;
using test::utc_ms;

constexpr std::int64_t kStunde = 3'600'000;
const std::int64_t kT = utc_ms(2026, 3, 10, 12);  // a March noon, same date in UTC and UTC+9

// One row of the fold table: what is stored, which year is evaluated and what must come out.
// Fields of a fill that a row leaves out take the defaults of test::Fill. `more` holds checks that
// only some rows need and may stay empty.
struct Case {
  std::string name;
  std::vector<Fill> fills;
  std::vector<Funding> funding;
  std::int32_t jahr;
  // "zeit:ergebnis" of each closed trade, joined by ", "
  std::string ergebnisse;
  std::uint32_t gewinner;
  std::uint32_t verlierer;
  std::function<void(const HandelAuswertung&)> more = nullptr;
};

// Times are printed relative to kT, so "1:9.25" is a trade closed one millisecond after it with a
// result of 9.25. Numbers go through the JSON writer, which keeps a whole value recognisable as a
// double: 5.0, not 5.
std::string ergebnisse_text(const HandelAuswertung& a) {
  std::string out;
  for (const auto& e : a.ergebnisse) {
    if (!out.empty()) out += ", ";
    out += std::to_string(e.zeit - kT) + ":" + nlohmann::json(e.ergebnis).dump();
  }
  return out;
}

std::string json_of(const auto& value) {
  nlohmann::ordered_json j = value;
  return j.dump();
}

// Being no template, this overload is preferred for a whole evaluation. It checks the text that
// auswertung_text appends, while the template above writes single parts such as je_tag.
std::string json_of(const HandelAuswertung& a) {
  std::string out;
  auswertung_text(out, a);
  return out;
}

// A trade runs from flat to flat and its result is all profits less all fees on the way. Buy 2,
// sell 1, sell 1 gives 3 + 4 - 1 - 0.5 - 0.5 = 5. A fill that crosses zero is split by size: of
// the sale of 3 from long 1, a third of the fee of 0.9 closes, 6 - 0.3 - 0.3 = 5.4, and the other
// 0.6 opens the short, which ends at 1 - 0.6 - 0.2 = 0.2.
TEST(HandelAuswerten, FoldTable) {
  const std::vector<Case> cases = {
      {"buy 1, sell 1: the sale's profit less both fees",
       {{.zeit = kT, .seite = "B", .start = "0", .gebuehr = "0.5"},
        {.zeit = kT + 1, .seite = "A", .start = "1", .gebuehr = "0.25", .gewinn = "10"}},
       {}, 2026, "1:9.25", 1, 0,
       [](const HandelAuswertung& a) {
         // 10 less the fees 0.5 and 0.25. With a single winner the sum and the largest gain are
         // the same number.
         EXPECT_EQ(a.summe_gewinne, 9.25);
         EXPECT_EQ(a.groesster_gewinn, 9.25);
         EXPECT_EQ(a.ergebnisse[0].konto, "k1");
         EXPECT_EQ(a.ergebnisse[0].coin, "BTC");
       }},
      {"buy 2, sell 1, sell 1: the middle fill is carried",
       {{.zeit = kT, .menge = "2", .start = "0", .gebuehr = "1"},
        {.zeit = kT + 1, .seite = "A", .start = "2", .gebuehr = "0.5", .gewinn = "3"},
        {.zeit = kT + 2, .seite = "A", .start = "1", .gebuehr = "0.5", .gewinn = "4"}},
       {}, 2026, "2:5.0", 1, 0},
      {"long 1, one sell of 3: a third of the fee closes, two thirds open the short",
       {{.zeit = kT, .start = "0", .gebuehr = "0.3"},
        {.zeit = kT + 1, .seite = "A", .menge = "3", .start = "1", .gebuehr = "0.9", .gewinn = "6"},
        {.zeit = kT + 2, .menge = "2", .start = "-2", .gebuehr = "0.2", .gewinn = "1"}},
       {}, 2026, "1:5.4, 2:0.2", 2, 0},
      {"three parts at one millisecond: the start is the part no other part ends at",
       {{.zeit = kT, .seite = "A", .start = "2", .gebuehr = "0.1", .gewinn = "1", .tid = 101},
        {.zeit = kT, .seite = "A", .start = "3", .gebuehr = "0.1", .gewinn = "1", .tid = 102},
        {.zeit = kT, .seite = "A", .start = "1", .gebuehr = "0.1", .gewinn = "1", .tid = 103}},
       {}, 2026, "0:2.7", 1, 0},
      {"a fee charged in a coin counts 0",
       {{.zeit = kT, .start = "0", .gebuehr = "0.001", .waehrung = "BNB"},
        {.zeit = kT + 1, .seite = "A", .start = "1", .gebuehr = "0.5", .waehrung = " usdt ", .gewinn = "2"}},
       {}, 2026, "1:1.5", 1, 0,
       [](const HandelAuswertung& a) { EXPECT_EQ(json_of(a.je_tag), R"([["2026-03-10",1.5]])"); }},
      {"result 0 is a loser",
       {{.zeit = kT, .start = "0"}, {.zeit = kT + 1, .seite = "A", .start = "1"}},
       {}, 2026, "1:0.0", 0, 1,
       [](const HandelAuswertung& a) {
         // A trade that ends at exactly 0 is counted among the losers but adds nothing to the loss
         // figures.
         EXPECT_EQ(a.summe_verluste, 0.0);
         EXPECT_EQ(a.groesster_verlust, 0.0);
       }},
      {"a flat chunk while a trade is open drops its result",
       {{.zeit = kT, .start = "0", .gebuehr = "1"},
        {.zeit = kT + 1, .start = "0", .gebuehr = "0.5"},
        {.zeit = kT + 2, .seite = "A", .start = "1", .gebuehr = "0.5", .gewinn = "2"}},
       {}, 2026, "2:1.0", 1, 0},
      {"a seite of lower-case b is a sale",
       {{.zeit = kT, .start = "0"}, {.zeit = kT + 1, .seite = "b", .start = "1", .gewinn = "-3"}},
       {}, 2026, "1:-3.0", 0, 1,
       [](const HandelAuswertung& a) {
         // Losses keep their sign: the largest loss is the most negative result, not its amount.
         EXPECT_EQ(a.groesster_verlust, -3.0);
         EXPECT_EQ(a.summe_verluste, -3.0);
       }},
      {"without start positions the running position decides",
       {{.zeit = kT, .menge = "2"}, {.zeit = kT + 1, .seite = "A", .menge = "2", .gewinn = "1.0000004"}},
       {}, 2026, "1:1.0", 1, 0,
       [](const HandelAuswertung& a) { EXPECT_EQ(a.summe_gewinne, 1.0000004); }},
      {"another coin starts flat: the open trade of the previous key is dropped",
       {{.zeit = kT, .coin = "BTC", .start = "0"},
        {.zeit = kT + 1, .coin = "ETH", .seite = "A", .start = "", .gewinn = "5"},
        {.zeit = kT + 2, .coin = "ETH", .start = "-1", .gewinn = "1"}},
       {}, 2026, "2:6.0", 1, 0,
       [](const HandelAuswertung& a) { EXPECT_EQ(a.ergebnisse[0].coin, "ETH"); }},
      {"1,500 hours of bookings: two-hour buckets",
       {},
       {{.zeit = kT, .betrag = "1"}, {.zeit = kT + kStunde, .betrag = "2"}, {.zeit = kT + 1500 * kStunde, .betrag = "4"}},
       0, "", 0, 0,
       [](const HandelAuswertung& a) {
         // The curve begins with 0 at the time of the first booking. The bookings at hour 0 and
         // hour 1 fall into the same two-hour bucket and leave one point, placed at the later time
         // with 1 + 2 = 3; the last booking brings it to 7.
         EXPECT_EQ(json_of(a.verlauf), nlohmann::json({{kT, 0.0}, {kT + kStunde, 3.0}, {kT + 1500 * kStunde, 7.0}}).dump());
       }},
      {"under 1,000 hours: one-hour buckets, runs share their last time",
       {{.zeit = kT + 10, .seite = "A", .start = "", .gebuehr = "0.000001", .gewinn = "1"}},
       {{.zeit = kT, .betrag = "1"}, {.zeit = kT + kStunde, .betrag = "2"}, {.zeit = kT + 999 * kStunde, .betrag = "4"}},
       0, "", 0, 0,
       [](const HandelAuswertung& a) {
         // The funding at kT and the fill 10 ms later share an hour, so they leave one point at
         // the later time: 1 + 1 - 0.000001 = 1.999999. The fill opens a short that never closes.
         // It therefore yields no trade, yet its profit and fee still count in the curve.
         EXPECT_EQ(json_of(a.verlauf),
                   nlohmann::json({{kT, 0.0}, {kT + 10, 1.999999}, {kT + kStunde, 3.999999}, {kT + 999 * kStunde, 7.999999}})
                       .dump());
         EXPECT_EQ(a.je_tag.front().first, "2026-03-10");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets an app and database of its own, so stored fills cannot reach the next row.
    test::TestApp t;
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    for (const auto& f : c.fills) test::insert_fill(**db, f);
    for (const auto& f : c.funding) test::insert_funding(**db, f);
    auto a = handel_auswerten(**db, c.jahr, std::nullopt);
    ASSERT_TRUE(a.has_value()) << a.error();
    // The listed result is rounded to six decimals, the sums are not: a profit of 1.0000004 is
    // listed as 1.0 while summe_gewinne keeps 1.0000004.
    EXPECT_EQ(ergebnisse_text(*a), c.ergebnisse);
    EXPECT_EQ(a->trades, a->ergebnisse.size());
    EXPECT_EQ(a->gewinner, c.gewinner);
    EXPECT_EQ(a->verlierer, c.verlierer);
    if (c.more) c.more(*a);
  }
}

// A position opened in December and closed in January, on a computer ahead of UTC.
TEST(HandelAuswerten, TradeCountsForTheYearItClosesIn) {
  // In this notation the sign counts westwards, so -9 means nine hours ahead of UTC.
  test::TimeZone tz("<+09>-9");
  test::TestApp t;
  auto db = t.app.state()->db.lock();
  ASSERT_TRUE(db.has_value());
  const std::int64_t dezember = utc_ms(2025, 12, 31, 14);        // 23:00 local on 31 December
  const std::int64_t januar = utc_ms(2025, 12, 31, 15, 30);      // 00:30 local on 1 January
  test::insert_fill(**db, {.zeit = dezember, .start = "0", .gebuehr = "1"});
  test::insert_fill(**db, {.zeit = januar, .seite = "A", .start = "1", .gebuehr = "0.5", .gewinn = "4"});
  test::insert_funding(**db, {.zeit = januar + 1, .betrag = "0.25"});
  // Another account's booking in the same year. Its 100 would show at once in the day and curve
  // figures below if the account filter let it through.
  test::insert_funding(**db, {.konto = "k2", .zeit = januar + 2, .betrag = "100"});

  auto neu = handel_auswerten(**db, 2026, std::string("k1"));
  ASSERT_TRUE(neu.has_value()) << neu.error();
  EXPECT_EQ(neu->trades, 1u);
  // The trade carries the opening fee over the turn of the year: 4 - 1 - 0.5 = 2.5.
  EXPECT_EQ(neu->ergebnisse[0].ergebnis, 2.5);
  // Days count what was booked on them, not whole trades. The first of January holds 4 - 0.5 +
  // 0.25 = 3.75; the opening fee of 1 belongs to 31 December and appears in the evaluation of 2025
  // below, which has a day entry but no trade.
  EXPECT_EQ(json_of(neu->je_tag), R"([["2026-01-01",3.75]])");
  EXPECT_EQ(json_of(neu->verlauf), nlohmann::json({{januar, 0.0}, {januar + 1, 3.75}}).dump());

  auto alt = handel_auswerten(**db, 2025, std::string("k1"));
  ASSERT_TRUE(alt.has_value());
  EXPECT_EQ(alt->trades, 0u);
  EXPECT_EQ(json_of(alt->je_tag), R"([["2025-12-31",-1.0]])");

  // An account without rows is no error: all figures are 0 and the lists are empty, not null. The
  // comparison of the full text also fixes the order of the keys.
  auto fremd = handel_auswerten(**db, 2026, std::string("k3"));
  ASSERT_TRUE(fremd.has_value());
  EXPECT_EQ(json_of(*fremd), R"({"trades":0,"gewinner":0,"verlierer":0,"summe_gewinne":0.0,"summe_verluste":0.0,)"
                             R"("groesster_gewinn":0.0,"groesster_verlust":0.0,"verlauf":[],"je_tag":[],"ergebnisse":[]})");
}

TEST(HandelAuswerten, RulesOfAmountsAndRounding) {
  struct Waehrung {
    const char* text;
    bool konto;
  };
  // Blanks around the text and upper or lower case do not matter, and a blank text counts as the
  // account currency. Otherwise the whole word must match, which is why "usdc2" is refused.
  for (auto [text, konto] : {Waehrung{"", true}, {" ", true}, {"usdc", true}, {" USDT ", true}, {"Usd", true},
                             {"BNB", false}, {"usdc2", false}, {"HYPE", false}}) {
    EXPECT_EQ(ist_kontowaehrung(text), konto) << text;
  }
  EXPECT_EQ(runden_6(1.2345674), 1.234567);
  EXPECT_EQ(runden_6(-1.2345676), -1.234568);
  // Halves at the sixth decimal (exact in binary once scaled) go away from
  // zero on both sides: neither to even, nor down, nor towards zero.
  const std::pair<double, double> halves[] = {
      {0.0000005, 0.000001},   {0.0000025, 0.000003},   {0.0000035, 0.000004},
      {-0.0000005, -0.000001}, {-0.0000025, -0.000003}, {-0.0000035, -0.000004},
  };
  // Scaled by a million, 0.0000025 is 2.5 and must give 3, where rounding to even would give 2.
  // For 3.5 both ways give 4, but rounding down would give 3.
  for (const auto& [wert, gerundet] : halves) EXPECT_EQ(runden_6(wert), gerundet) << wert;
}

// The year condition on a real database: local years on a computer ahead of
// UTC, and year 0 for every row.
TEST(HandelAuswerten, YearConditionTakesTheLocalYearOrEveryRow) {
  test::TimeZone tz("<+09>-9");
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  db.exec("CREATE TABLE t (zeit INTEGER NOT NULL)");
  const std::int64_t silvester = utc_ms(2025, 12, 31, 15);  // midnight of the new year at UTC+9
  // Two rows for each local year, set close to its limits: silvester - 1 is the last millisecond
  // of 2025, and 14:00 UTC on 31 December 2026 is 23:00 local time, still 2026.
  for (const std::int64_t zeit : {utc_ms(2025, 6, 1), silvester - 1, silvester, utc_ms(2026, 12, 31, 14)}) {
    SQLite::Statement insert(db, "INSERT INTO t (zeit) VALUES (?1)");
    insert.bind(1, zeit);
    insert.exec();
  }
  // The condition takes the place of {} and reads the year from the first parameter, so one
  // prepared statement serves all years.
  SQLite::Statement count(db, mit_jahr_bedingung("SELECT count(*) FROM t WHERE {}"));
  const std::pair<int, int> years[] = {{2025, 2}, {2026, 2}, {2024, 0}, {2027, 0}, {0, 4}};
  for (const auto& [jahr, rows] : years) {
    count.bind(1, jahr);
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getColumn(0).getInt(), rows) << jahr;
    // SQLite refuses to bind a new value to a statement that has been stepped and not reset.
    count.reset();
  }
}

TEST(HandelAuswerten, DamagedRowFailsWithTheDatabaseText) {
  test::TestApp t;
  auto db = t.app.state()->db.lock();
  ASSERT_TRUE(db.has_value());
  test::insert_fill(**db, {.zeit = kT});
  (*db)->raw().exec("UPDATE bot_handel SET gewinn = x'00'");
  // Year 0 takes the damaged row in whatever its date. A blob in a text column must end the
  // evaluation with an error that names the column, not count as 0.
  auto a = handel_auswerten(**db, 0, std::nullopt);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error(), "Ausführung nicht lesbar: Spalte gewinn ist kein Text");
}

}  // namespace
}  // namespace korvex::bot_handel
