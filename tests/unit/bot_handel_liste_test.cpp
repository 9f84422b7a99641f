// The trade listing through the dispatcher, on a real database file and a
// computer nine hours ahead of UTC.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "modules/bot_handel/handel_liste.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"
#include "support/trade_rows.hpp"

namespace korvex::bot_handel {
namespace {

using nlohmann::ordered_json;
using test::Fill;
using test::utc_ms;

// Runs the bot_handel_liste command through the real dispatcher against a database the tests fill
// themselves, and checks the JSON it answers. The fixture writes bots, fills and funding while
// holding the database lock and lets go of it before a test dispatches, since the command takes
// that lock itself. call_liste turns a payload into a parsed answer, and the small helpers flatten
// that answer into strings or numbers that compare in one line. The time zone is set before the
// app exists, because years and days are cut by local time. Tests outside the fixture start from
// empty tables, and one calls handel_summe directly, with no database.
constexpr const char* kNeunStundenVoraus = "<+09>-9";

// Stays at ok = false with a null value when no answer came, so a test's first check on ok stops
// it there.
struct Liste {
  bool ok = false;
  ordered_json value;  // the answer, or the error text
};

// The EXPECT checks let the helper run on to its return. An error answer is JSON too, a quoted
// string, so the same parse serves both outcomes and tests compare l.value with the plain message.
Liste call_liste(test::TestApp& t, const nlohmann::json& payload) {
  test::Call call("bot_handel_liste", payload);
  EXPECT_TRUE(dispatch(command_registry(), t.app, call.invocation));
  EXPECT_TRUE(call.answered_now()) << "a synchronous command answers before dispatch returns";
  auto answer = call.wait();
  if (!answer) return {};
  return {answer->ok, ordered_json::parse(answer->json)};
}

// An account belongs to a bot through account_id alone; fills and funding carry the same id in
// their konto column. The statement comes from the connection's cache, so each call binds all
// three parameters anew.
void add_bot(db::Connection& c, const std::string& name, const std::string& konto) {
  auto& q = c.cached("INSERT INTO bot_instances (name, base_url, account_id) VALUES (?1, ?2, ?3)");
  q.bind(1, name);
  q.bind(2, "https://" + name + ".example");
  q.bind(3, konto);
  q.exec();
}

// Relies on ordered_json, which keeps members in the order of the text; plain nlohmann::json would
// sort them and hide a changed order.
std::vector<std::string> keys(const ordered_json& record) {
  std::vector<std::string> out;
  for (const auto& [key, value] : record.items()) out.push_back(key);
  return out;
}

// Joins the hashes with commas in answer order, so one string comparison checks which fills are
// listed, how many, and their order.
std::string hashes(const ordered_json& trades) {
  std::string out;
  for (const auto& t : trades) out += (out.empty() ? "" : ",") + t["hash"].get<std::string>();
  return out;
}

// Names rather than ids, since the order of the accounts is checked by the name shown.
std::string konto_namen(const ordered_json& konten) {
  std::string out;
  for (const auto& k : konten) out += (out.empty() ? "" : ",") + k["name"].get<std::string>();
  return out;
}

// Returns a reference into the given answer, which must outlive it. An unknown id records a
// failure and returns a static null, because a reference to a local would dangle.
const ordered_json& konto(const ordered_json& liste, const std::string& id) {
  for (const auto& k : liste["konten"])
    if (k["konto"] == id) return k;
  ADD_FAILURE() << "no account " << id;
  static const ordered_json none;
  return none;
}

// Takes no expected ergebnis but derives it: fees are taken off, funding is added with its own
// sign, so 5.8 - 0.48 + 1.75 gives 7.07. The tolerance is there because sums such as eight times
// 0.1 are not exact in binary.
void expect_summe(const ordered_json& s, std::uint32_t trades, double gewinn, double gebuehren, double finanzierung,
                  std::uint32_t andere) {
  EXPECT_EQ(s["trades"], trades);
  EXPECT_NEAR(s["gewinn"].get<double>(), gewinn, 1e-9);
  EXPECT_NEAR(s["gebuehren"].get<double>(), gebuehren, 1e-9);
  EXPECT_NEAR(s["finanzierung"].get<double>(), finanzierung, 1e-9);
  EXPECT_NEAR(s["ergebnis"].get<double>(), gewinn - gebuehren + finanzierung, 1e-9);
  EXPECT_EQ(s["andere_waehrung"], andere);
}

// tm_year counts from 1900. The result follows the process's time zone, so a test must set its
// zone first.
int lokales_jahr_jetzt() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Gamma trades on k-a, beta on k-b, Zeta on k-z without trades; k-f has only funding.
class BotHandelListe : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no test works on half-filled
  // tables. The lock is held until the function returns.
  void SetUp() override {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    auto& c = **db;
    add_bot(c, "Gamma", "k-a");
    add_bot(c, "beta", "k-b");
    add_bot(c, "Zeta", "k-z");
    // 00:30 local on 1 January is still 31 December in UTC.
    test::insert_fill(c, {.konto = "k-a", .zeit = neujahr, .start = "0", .gebuehr = "0.1", .hash = "a1"});
    // Sells the one unit a1 bought, which closes the position: one trade from two fills. The
    // blanks around USDT are deliberate: the fee must still count, 0.1 + 0.2 = 0.3.
    test::insert_fill(c, {.konto = "k-a", .zeit = utc_ms(2026, 3, 1, 1), .seite = "A", .start = "1", .gebuehr = "0.2",
                          .waehrung = " USDT ", .gewinn = "5", .hash = "a2"});
    // A second round trip wholly in 2025, so that the year filter has something to leave out: one
    // trade with a profit of 1.
    test::insert_fill(c, {.konto = "k-a", .zeit = utc_ms(2025, 6, 1), .start = "0", .hash = "a-alt1"});
    test::insert_fill(c, {.konto = "k-a", .zeit = utc_ms(2025, 6, 2), .seite = "A", .start = "1", .gewinn = "1",
                          .hash = "a-alt2"});
    // Ten fills of one position: two at one millisecond, then eight sales of a quarter.
    const std::int64_t m = utc_ms(2026, 3, 2, 3);
    // Its 0.5 fee is in BNB and must stay out of the fee total. The empty profit counts as 0.
    test::insert_fill(c, {.konto = "k-b", .zeit = m, .start = "0", .gebuehr = "0.5", .waehrung = "BNB", .gewinn = "",
                          .tid = 50, .hash = "b50"});
    // An empty currency still counts as the account's own, so this 0.1 enters the fees. The start
    // of 1 continues from b50, and the position then stands at 2.
    test::insert_fill(c, {.konto = "k-b", .zeit = m, .start = "1", .gebuehr = "0.1", .waehrung = "", .gewinn = "abc",
                          .tid = 51, .hash = "b51"});
    // The start positions run 2.0, 1.75 and so on to 0.25, so the last sale brings the position to
    // exactly 0 and closes it. Together the sales bring 8 x 0.1 = 0.8 profit and 8 x 0.01 = 0.08
    // in fees.
    for (int i = 0; i < 8; ++i)
      test::insert_fill(c, {.konto = "k-b", .zeit = m + 1000 * (i + 1), .seite = "A", .menge = "0.25",
                            .start = std::to_string(2.0 - 0.25 * i), .gebuehr = "0.01", .waehrung = "usdc",
                            .gewinn = "0.1", .hash = "b" + std::to_string(i)});
    // 01:00 and 02:00 UTC are 10:00 and 11:00 local time on the same day, so both payments must
    // merge into one row of 2.0.
    test::insert_funding(c, {.konto = "k-f", .zeit = utc_ms(2026, 3, 5, 1), .betrag = "1.5"});
    test::insert_funding(c, {.konto = "k-f", .zeit = utc_ms(2026, 3, 5, 2), .betrag = "0.5"});
    // 00:31 local time on 1 January 2026, though still 2025 in UTC; the payment must land in the
    // new year like the fill a1.
    test::insert_funding(c, {.konto = "k-a", .zeit = neujahr + 60'000, .betrag = "-0.25"});
  }

  // POSIX counts the offset westwards, so -9 means nine hours ahead of UTC. Declared before the
  // app, the zone is in force when the app is built and until it is gone.
  test::TimeZone tz{kNeunStundenVoraus};
  test::TestApp t;
  const std::int64_t neujahr = utc_ms(2025, 12, 31, 15, 30);
};

// An empty payload asks for no year and no account, so the newest year with data is chosen.
TEST_F(BotHandelListe, NewestYearOfAllAccounts) {
  auto l = call_liste(t, nlohmann::json::object());
  ASSERT_TRUE(l.ok) << l.value;
  const auto& v = l.value;
  // Compared as text so that the order, newest year first, is checked as well.
  EXPECT_EQ(v["jahre"].dump(), "[2026,2025]");
  EXPECT_EQ(v["jahr"], 2026);
  // Newest first; one millisecond: the higher tid first. The January fill belongs to the new local year.
  EXPECT_EQ(hashes(v["trades"]), "b7,b6,b5,b4,b3,b2,b1,b0,b51,b50,a2,a1");
  EXPECT_EQ(v["finanzierung"].dump(),
            R"([{"tag":"2026-03-05","konto":"k-f","coin":"BTC","betrag":2.0,"zahlungen":2},)"
            R"({"tag":"2026-01-01","konto":"k-a","coin":"BTC","betrag":-0.25,"zahlungen":1}])");
  // BNB is left out of the fees and counted; "" and "abc" amounts are 0; closed trades, not fills.
  expect_summe(v["summe"], 2, 5.8, 0.48, 1.75, 1);
  EXPECT_EQ(v["auswertung"]["trades"], 2);
  // Case is ignored when sorting; byte order would put Gamma and Zeta before beta. k-f has no bot
  // and appears under its id.
  EXPECT_EQ(konto_namen(v["konten"]), "beta,Gamma,k-f,Zeta");
  expect_summe(konto(v, "k-a")["summe"], 1, 5, 0.3, -0.25, 0);
  // Fees are 0.1 + 8 x 0.01 = 0.18; the 0.5 in BNB shows up as the 1 in the last argument instead.
  expect_summe(konto(v, "k-b")["summe"], 1, 0.8, 0.18, 0, 1);
  expect_summe(konto(v, "k-f")["summe"], 0, 0, 0, 2, 0);
  expect_summe(konto(v, "k-z")["summe"], 0, 0, 0, 0, 0);

  // Every record with its members in order.
  using K = std::vector<std::string>;
  EXPECT_EQ(keys(v), (K{"jahre", "jahr", "konten", "trades", "finanzierung", "summe", "auswertung"}));
  EXPECT_EQ(keys(v["konten"][0]), (K{"konto", "name", "summe"}));
  EXPECT_EQ(keys(v["summe"]), (K{"trades", "gewinn", "gebuehren", "finanzierung", "ergebnis", "andere_waehrung"}));
  // Index 10 is a2, after the ten fills of k-b. Amounts go out as the stored text, so " USDT "
  // keeps the blanks the totals ignore.
  EXPECT_EQ(v["trades"][10].dump(),
            R"({"zeit":)" + std::to_string(utc_ms(2026, 3, 1, 1)) +
                R"(,"konto":"k-a","coin":"BTC","seite":"A","richtung":"Open Long","preis":"100","menge":"1",)"
                R"("gebuehr":"0.2","gebuehr_waehrung":" USDT ","gewinn":"5","hash":"a2","oid":1})");
  EXPECT_EQ(keys(v["auswertung"]), (K{"trades", "gewinner", "verlierer", "summe_gewinne", "summe_verluste",
                                      "groesster_gewinn", "groesster_verlust", "verlauf", "je_tag", "ergebnisse"}));
  EXPECT_EQ(keys(v["auswertung"]["ergebnisse"][0]), (K{"konto", "coin", "zeit", "ergebnis"}));
}

// Year 0 stands for all years, and a null account for no filter. The account filter narrows
// trades, funding, totals and evaluation, but not the list of accounts.
TEST_F(BotHandelListe, YearsAndAccountFilter) {
  auto alle = call_liste(t, {{"jahr", 0}, {"konto", nullptr}});
  ASSERT_TRUE(alle.ok) << alle.value;
  EXPECT_EQ(alle.value["jahr"], 0);
  // The 12 fills of 2026 and the 2 of 2025.
  EXPECT_EQ(alle.value["trades"].size(), 14u);
  EXPECT_EQ(alle.value["summe"]["trades"], 3);
  expect_summe(konto(alle.value, "k-a")["summe"], 2, 6, 0.3, -0.25, 0);

  // A year without data is answered as asked, not replaced by the newest one; the years and
  // accounts on offer stay complete.
  auto leer = call_liste(t, {{"jahr", 2024}});
  ASSERT_TRUE(leer.ok) << leer.value;
  EXPECT_EQ(leer.value["jahr"], 2024);
  EXPECT_EQ(leer.value["jahre"].dump(), "[2026,2025]");
  EXPECT_TRUE(leer.value["trades"].empty());
  EXPECT_TRUE(leer.value["finanzierung"].empty());
  expect_summe(leer.value["summe"], 0, 0, 0, 0, 0);
  EXPECT_EQ(konto_namen(leer.value["konten"]), "beta,Gamma,k-f,Zeta");

  // An account of white space counts as no filter, so the 12 fills of the newest year come back.
  auto blank = call_liste(t, {{"konto", " \t"}});
  ASSERT_TRUE(blank.ok);
  EXPECT_EQ(blank.value["trades"].size(), 12u);

  // The blanks around k-b are trimmed before the comparison; untrimmed, the id would match no row.
  auto eines = call_liste(t, {{"jahr", 2026}, {"konto", " k-b "}});
  ASSERT_TRUE(eines.ok) << eines.value;
  EXPECT_EQ(eines.value["trades"].size(), 10u);
  EXPECT_TRUE(eines.value["finanzierung"].empty());
  // Ten fills of one position are one trade.
  expect_summe(eines.value["summe"], 1, 0.8, 0.18, 0, 1);
  EXPECT_EQ(eines.value["auswertung"]["ergebnisse"].size(), 1u);
  EXPECT_EQ(eines.value["auswertung"]["ergebnisse"][0]["konto"], "k-b");
  EXPECT_EQ(konto_namen(eines.value["konten"]), "beta,Gamma,k-f,Zeta");

  // An unknown account is no error but an empty selection. The account totals next to it are still
  // those of 2026, as k-a shows.
  auto fremd = call_liste(t, {{"konto", "unbekannt"}});
  ASSERT_TRUE(fremd.ok);
  EXPECT_TRUE(fremd.value["trades"].empty());
  EXPECT_TRUE(fremd.value["finanzierung"].empty());
  expect_summe(fremd.value["summe"], 0, 0, 0, 0, 0);
  EXPECT_EQ(fremd.value["konten"].size(), 4u);
  expect_summe(konto(fremd.value, "k-a")["summe"], 1, 5, 0.3, -0.25, 0);
}

// A blob in start_position makes k-b's ten rows unreadable for the evaluation. With k-a selected
// this costs k-b its trade count, which falls back to the number of its fills, 10 instead of 1,
// while k-a still counts 1 closed trade.
TEST_F(BotHandelListe, AFailingAccountEvaluationKeepsItsFillCount) {
  {
    // The inner block releases the lock before the command needs it.
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    (*db)->raw().exec("UPDATE bot_handel SET start_position = x'00' WHERE konto = 'k-b'");
  }
  auto gefiltert = call_liste(t, {{"konto", "k-a"}});
  ASSERT_TRUE(gefiltert.ok) << gefiltert.value;
  EXPECT_EQ(konto(gefiltert.value, "k-b")["summe"]["trades"], 10);
  EXPECT_EQ(konto(gefiltert.value, "k-a")["summe"]["trades"], 1);

  // The listed selection's own evaluation failing fails the call.
  auto alle = call_liste(t, nlohmann::json::object());
  ASSERT_FALSE(alle.ok);
  EXPECT_EQ(alle.value, "Ausführung nicht lesbar: Spalte start_position ist kein Text");

  // The statement left at the bad row holds no read snapshot: the log folds in completely.
  auto db = t.app.state()->db.lock();
  ASSERT_TRUE(db.has_value());
  // TRUNCATE has to wait for readers of the log, so a read left open by the failed listing would
  // show up here.
  SQLite::Statement checkpoint((*db)->raw(), "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(checkpoint.executeStep());
  EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0) << "checkpoint blocked";
}

// A poisoned lock hands out no connection, and the command has to turn that into an error answer
// rather than fail to answer.
TEST_F(BotHandelListe, PoisonedLock) {
  test::poison_db_lock(*t.app.state());
  auto l = call_liste(t, nlohmann::json::object());
  ASSERT_FALSE(l.ok);
  EXPECT_EQ(l.value, "Die Datenbank war nicht lesbar.");
}

TEST(BotHandelListeLeer, EmptyTablesGiveTheCurrentYearAndTheAccountsWithBots) {
  test::TimeZone tz(kNeunStundenVoraus);
  test::TestApp t;
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    add_bot(**db, "Zeta", "k-z");
    // An account id of blanks counts as none, so this bot must not appear among the accounts.
    add_bot(**db, "ohne Konto", "  ");
  }
  auto l = call_liste(t, {{"jahr", nullptr}});
  ASSERT_TRUE(l.ok) << l.value;
  EXPECT_EQ(l.value["jahre"].dump(), "[]");
  // With no data there is no newest year, so the current one in local time steps in; a null year
  // is treated like a missing one.
  EXPECT_EQ(l.value["jahr"], lokales_jahr_jetzt());
  // The text also pins the number types: counts print as 0, amounts as 0.0.
  EXPECT_EQ(l.value["konten"].dump(),
            R"([{"konto":"k-z","name":"Zeta","summe":{"trades":0,"gewinn":0.0,"gebuehren":0.0,"finanzierung":0.0,)"
            R"("ergebnis":0.0,"andere_waehrung":0}}])");
  EXPECT_EQ(l.value["trades"].dump(), "[]");
  EXPECT_EQ(l.value["finanzierung"].dump(), "[]");
  expect_summe(l.value["summe"], 0, 0, 0, 0, 0);
}

// A fill before 1971 is listed and evaluated with the dates the database gives.
TEST(BotHandelListeLeer, FillsOutsideTheUsualYearsAreListedAndEvaluated) {
  test::TimeZone tz("Europe/Berlin");
  test::TestApp t;
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    // -100,000,000,000 ms is 31 October 1966, 14:13:20 UTC. The sale follows 1000 seconds later,
    // on the same day in Berlin too.
    test::insert_fill(**db, {.konto = "k-a", .zeit = -100'000'000'000, .start = "0", .hash = "alt-1"});
    test::insert_fill(**db, {.konto = "k-a", .zeit = -99'999'000'000, .seite = "A", .start = "1", .gewinn = "2",
                             .hash = "alt-2"});
    test::insert_fill(**db, {.konto = "k-a", .zeit = utc_ms(2026, 3, 1), .start = "0", .hash = "neu"});
  }
  const auto liste = call_liste(t, {{"jahr", 0}});
  ASSERT_TRUE(liste.ok) << liste.value;
  EXPECT_EQ(hashes(liste.value["trades"]), "neu,alt-2,alt-1");
  EXPECT_EQ(liste.value["jahre"], ordered_json::parse("[2026,1966]"));
  // The purchase of 2026 is still open, so the one closed trade is the pair from 1966.
  EXPECT_EQ(liste.value["auswertung"]["trades"], 1);
  EXPECT_EQ(liste.value["auswertung"]["je_tag"].front(), ordered_json::parse(R"(["1966-10-31",2.0])"));
}

// Without a year asked for, the newest year with data may hold only payments.
TEST(BotHandelListeLeer, TheNewestYearMayHoldOnlyFunding) {
  test::TimeZone tz("UTC");
  test::TestApp t;
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    test::insert_fill(**db, {.konto = "k-a", .zeit = utc_ms(2025, 3, 1), .start = "0", .hash = "f-2025"});
    test::insert_funding(**db, {.konto = "k-a", .zeit = utc_ms(2026, 2, 1), .betrag = "0.5"});
  }
  const auto liste = call_liste(t, nlohmann::json::object());
  ASSERT_TRUE(liste.ok) << liste.value;
  // Payments count towards the newest year just as fills do; going by fills alone would give 2025.
  EXPECT_EQ(liste.value["jahr"], 2026);
  EXPECT_EQ(liste.value["jahre"], ordered_json::parse("[2026,2025]"));
  EXPECT_EQ(liste.value["trades"], ordered_json::array());
  EXPECT_EQ(liste.value["finanzierung"].size(), 1u);
}

// Accounts only the tables know follow in byte order, whatever order their
// rows came in: of two names alike but for case, the upper-case one first.
TEST(BotHandelListeLeer, AccountsOnlyTheTablesKnowFollowInByteOrder) {
  test::TimeZone tz("UTC");
  test::TestApp t;
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    // The rows go in as k-x, K-X, K-x, so neither insertion order nor table order gives the
    // expected result.
    test::insert_funding(**db, {.konto = "k-x", .zeit = utc_ms(2026, 3, 2), .betrag = "0.5"});
    test::insert_fill(**db, {.konto = "K-X", .zeit = utc_ms(2026, 3, 1), .start = "0", .hash = "gross"});
    test::insert_fill(**db, {.konto = "K-x", .zeit = utc_ms(2026, 3, 3), .start = "0", .hash = "gemischt"});
  }
  const auto liste = call_liste(t, {{"jahr", 0}});
  ASSERT_TRUE(liste.ok) << liste.value;
  std::string ids;
  for (const auto& k : liste.value["konten"]) ids += (ids.empty() ? "" : ",") + k["konto"].get<std::string>();
  EXPECT_EQ(ids, "K-X,K-x,k-x");
}

TEST(BotHandelListeLeer, HandelSummeCountsFillsAndLeavesOtherCurrenciesOut) {
  // The arguments are profit, fee and fee currency, in that order; the remaining fields keep their
  // defaults.
  auto fill = [](std::string gewinn, std::string gebuehr, std::string waehrung) {
    Ausfuehrung a;
    a.gewinn = std::move(gewinn);
    a.gebuehr = std::move(gebuehr);
    a.gebuehr_waehrung = std::move(waehrung);
    return a;
  };
  const std::vector<Ausfuehrung> fills = {fill("2.5", "0.5", "USDC"), fill("abc", "1", " usdt "),
                                          fill("", "7", "BNB"), fill("1", "", "")};
  const std::vector<FinanzierungTag> tage = {{.betrag = 0.25}, {.betrag = -1}};
  // Profit is 2.5 + 0 + 0 + 1 = 3.5, fees are 0.5 + 1 = 1.5 without the 7 in BNB, and the result
  // is 3.5 - 1.5 - 0.75 = 1.25. Here trades is the number of fills, 4; the listing shows closed
  // trades instead. The amounts are exact in binary, so the text can be compared.
  ordered_json s = handel_summe(fills, tage);
  EXPECT_EQ(s.dump(),
            R"({"trades":4,"gewinn":3.5,"gebuehren":1.5,"finanzierung":-0.75,"ergebnis":1.25,"andere_waehrung":1})");
}

// Adding inf and -inf gives NaN, which JSON cannot express. The profit and the result derived from
// it become null, while the fees keep their number.
TEST(BotHandelListeLeer, NotFiniteSumsAreNull) {
  test::TestApp t;
  {
    auto db = t.app.state()->db.lock();
    ASSERT_TRUE(db.has_value());
    test::insert_fill(**db, {.zeit = utc_ms(2026, 5, 1), .gewinn = "inf"});
    test::insert_fill(**db, {.zeit = utc_ms(2026, 5, 2), .gewinn = "-inf"});
  }
  auto l = call_liste(t, {{"jahr", 2026}});
  ASSERT_TRUE(l.ok) << l.value;
  EXPECT_TRUE(l.value["summe"]["gewinn"].is_null());
  EXPECT_TRUE(l.value["summe"]["ergebnis"].is_null());
  EXPECT_EQ(l.value["summe"]["gebuehren"], 0.0);
}

}  // namespace
}  // namespace korvex::bot_handel
