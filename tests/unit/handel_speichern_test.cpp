// The trade store on a real database file: value readers, the fill and
// funding writers with their defaults, whole-page rollback, the time bounds,
// the account queries and the locked steps' poisoned-lock answer.
#include "modules/bot_handel/handel_speichern.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "modules/bot_handel/handel_konten.hpp"
#include "modules/bot_handel/handel_schritte.hpp"
#include "modules/bot_handel/werte_lesen.hpp"
#include "platform/utf8_text.hpp"
#include "support/fresh_state.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::bot_handel {
namespace {

using test::LogCapture;

// A fresh state with short ways to the two writers and to the stored rows. Each helper takes the
// database lock for its own call and gives it back on return, so tests can mix them freely as long
// as they hold no lock themselves.
struct Store : test::FreshState {
  std::expected<AusfuehrungenGespeichert, std::string> fills(const Json& list, const std::string& konto = "main",
                                                             const std::string& adresse = "0x12ab…34cd") {
    auto db = state->db.lock();
    return ausfuehrungen_speichern(**db, konto, adresse, list);
  }
  std::expected<std::uint32_t, std::string> funding(const Json& list, const std::string& konto = "main",
                                                    const std::string& adresse = "0x12ab…34cd") {
    auto db = state->db.lock();
    return finanzierungen_speichern(**db, konto, adresse, list);
  }
  // Rows as "column=value|…" in id order.
  std::vector<std::string> rows(const std::string& sql) {
    auto db = state->db.lock();
    SQLite::Statement query((*db)->raw(), sql);
    std::vector<std::string> out;
    while (query.executeStep()) {
      std::string line;
      for (int i = 0; i < query.getColumnCount(); ++i) {
        if (i) line += "|";
        // Writes NULL as a word, so a column without a value differs from one that holds an empty
        // text. The defaults checked below rely on this.
        line += query.getColumn(i).isNull() ? "NULL" : query.getColumn(i).getString();
      }
      out.push_back(line);
    }
    return out;
  }
  std::int64_t count(const std::string& table) {
    auto db = state->db.lock();
    // A table name cannot be bound as a parameter, so it is put into the statement as text.
    return (*db)->raw().execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
  }
};

// Sorting by id gives the rows in the order they were inserted, which lets a test compare them
// with its list of expected rows one by one.
const char* kFillColumns =
    "SELECT konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, "
    "start_position, hash, oid, tid, roh FROM bot_handel ORDER BY id";

// Two readers on the same values. An integer may be a JSON integer or a text with blanks around it
// and at most one sign, within 64 bits; a number written with a point or exponent is never one,
// not even 2.0. An amount stays text: "1e-3" keeps its spelling and only loses outer blanks, while
// the JSON number 1.7e12 is written out as 1700000000000.0.
TEST(WerteLesen, IntegersAndAmountsByTheirRules) {
  struct Case {
    std::string json;
    std::optional<std::int64_t> ganzzahl;
    std::optional<std::string> betrag;
  };
  const std::vector<Case> cases = {
      {"1700000000000", 1700000000000, "1700000000000"},
      {"-5", -5, "-5"},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"9223372036854775808", std::nullopt, "9223372036854775808"},
      {R"(" 1700000000000 ")", 1700000000000, "1700000000000"},
      {R"("+42")", 42, "+42"},
      {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {R"("9223372036854775808")", std::nullopt, "9223372036854775808"},
      {R"("+-4")", std::nullopt, std::nullopt},
      {R"("1_000")", std::nullopt, std::nullopt},
      {R"("")", std::nullopt, std::nullopt},
      {R"("   ")", std::nullopt, std::nullopt},
      {"1.7e12", std::nullopt, "1700000000000.0"},
      {"0.0001", std::nullopt, "0.0001"},
      {"0.1", std::nullopt, "0.1"},
      {"2.0", std::nullopt, "2.0"},
      {R"(" 2513.5 ")", std::nullopt, "2513.5"},
      {R"("1e-3")", std::nullopt, "1e-3"},
      {R"(" INF ")", std::nullopt, "INF"},
      {R"("-Infinity")", std::nullopt, "-Infinity"},
      {R"("nan")", std::nullopt, "nan"},
      {"\"nan(1)\"", std::nullopt, std::nullopt},
      {R"("1,5")", std::nullopt, std::nullopt},
      {R"("abc")", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {R"({"a":1})", std::nullopt, std::nullopt},
  };
  // 9223372036854775808 is one above the largest 64-bit integer. It has no integer reading, but as
  // an amount it keeps every digit.
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(ganzzahl_lesen(value), c.ganzzahl) << c.json;
    EXPECT_EQ(betrag_lesen(value), c.betrag) << c.json;
  }
}

// A fill needs a readable time, coin, px and tid, or the entry is unreadable. Other fields fall
// back: side, dir, hash and startPosition to empty text, fee and closedPnl to 0, oid to 0,
// feeToken to USDC, also when it is blank. A value of the wrong kind, such as a side of 1 or a fee
// of "x", is treated like a missing one. The column roh keeps the entry as received, with its
// blanks and key order.
TEST(HandelSpeichern, FillEdgeCasesAsOneTable) {
  Store s;
  struct Case {
    std::string name;
    std::string entry;
    std::string row;  // expected row, empty: unreadable
  };
  const std::vector<Case> cases = {
      {"full entry", R"({"coin":"ETH","px":"2513.5","sz":"1.0","side":"A","time":1734350000000,"startPosition":"0.0",
        "dir":"Open Short","closedPnl":"0.0","hash":"0xa1","oid":90542681,"crossed":true,"fee":"0.905",
        "tid":118906512037719,"feeToken":"USDC"})",
       "main|0x12ab…34cd|1734350000000|ETH|A|Open Short|2513.5|1.0|0.905|USDC|0.0|0.0|0xa1|90542681|118906512037719|"
       R"({"coin":"ETH","px":"2513.5","sz":"1.0","side":"A","time":1734350000000,"startPosition":"0.0","dir":"Open Short","closedPnl":"0.0","hash":"0xa1","oid":90542681,"crossed":true,"fee":"0.905","tid":118906512037719,"feeToken":"USDC"})"},
      {"defaults, px with blanks, sz as a number", R"({"time":"1700000000000","coin":" BTC ","px":" 64000.5 ","sz":0.0001,"tid":7})",
       "main|0x12ab…34cd|1700000000000|BTC|||64000.5|0.0001|0|USDC|0|||0|7|"
       R"({"time":"1700000000000","coin":" BTC ","px":" 64000.5 ","sz":0.0001,"tid":7})"},
      {"no oid, same tid again: one row", R"({"time":1700000000001,"coin":"BTC","px":"1","sz":"1","tid":7,"feeToken":" "})", ""},
      {"feeToken blank, side a number", R"({"time":1700000000002,"coin":"SOL","px":"1","sz":"1","tid":8,"feeToken":" ","side":1,"fee":"x"})",
       "main|0x12ab…34cd|1700000000002|SOL|||1|1|0|USDC|0|||0|8|"
       R"({"time":1700000000002,"coin":"SOL","px":"1","sz":"1","tid":8,"feeToken":" ","side":1,"fee":"x"})"},
      {"time 1.7e12 as a number", R"({"time":1.7e12,"coin":"BTC","px":"1","sz":"1","tid":9})", "!"},
      {"px no number", R"({"time":1,"coin":"BTC","px":"abc","sz":"1","tid":10})", "!"},
      {"px absent", R"({"time":1,"coin":"BTC","sz":"1","tid":11})", "!"},
      {"coin blank", R"({"time":1,"coin":"  ","px":"1","sz":"1","tid":12})", "!"},
      {"tid a float", R"({"time":1,"coin":"BTC","px":"1","sz":"1","tid":12.0})", "!"},
      {"no object", R"("ETH")", "!"},
  };
  Json list = Json::array();
  std::vector<std::string> expected;
  std::uint32_t unreadable = 0;
  for (const auto& c : cases) {
    list.push_back(Json::parse(c.entry));
    // "!" marks an entry that must be counted as unreadable. An empty row marks one that is
    // readable but adds nothing, because its tid is already stored for this account and address,
    // even though its time is one millisecond later.
    if (c.row == "!") ++unreadable;
    else if (!c.row.empty()) expected.push_back(c.row);
  }
  LogCapture log({kLogTarget});
  auto stored = s.fills(list);
  ASSERT_TRUE(stored) << stored.error();
  // Of the ten entries three are new and six unreadable; the repeated tid is in neither count.
  EXPECT_EQ(stored->neu, expected.size());
  EXPECT_EQ(stored->unlesbar, unreadable);
  EXPECT_EQ(s.rows(kFillColumns), expected);
  // The logged entry is written from the parsed value, so 1.7e12 appears as 1700000000000.0.
  EXPECT_TRUE(log.contains(R"(Ausführung von Hyperliquid unlesbar: {"time":1700000000000.0,"coin":"BTC")")) << log.text();
  EXPECT_TRUE(s.rows("SELECT COUNT(*) FROM bot_handel WHERE abgeholt_am IS NULL") == std::vector<std::string>{"0"});

  // The same page twice: nothing new; another address is a history of its own.
  stored = s.fills(list);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->neu, 0u);
  stored = s.fills(list, "main", "0x99ff…0000");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->neu, expected.size());

  // An empty list and a value that is no list write nothing.
  for (const Json& nothing : {Json::array(), Json(nullptr), Json::object()}) {
    // null and an object behave like an empty page: success with both counts at 0, not an error.
    stored = s.fills(nothing);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->neu, 0u);
    EXPECT_EQ(stored->unlesbar, 0u);
  }
  // Three rows for each of the two addresses; the repeated page and the empty ones have added
  // none.
  EXPECT_EQ(s.count("bot_handel"), 2 * static_cast<std::int64_t>(expected.size()));
}

TEST(HandelSpeichern, UnreadableFillIsLoggedWithAtMost160CharactersCutOnACharacter) {
  Store s;
  // 157 ASCII characters before the euro signs: the cut falls inside "€".
  Json entry = Json::object();
  // The entry's text opens with nine characters before the x's, so 155 ASCII characters precede
  // the euro signs and the whole has 163. A limit of 160 characters keeps five of the six signs;
  // 160 bytes would end in the middle of the second, as each sign takes three bytes.
  entry["coin"] = std::string(146, 'x') + "€€€€€€";
  LogCapture log({kLogTarget});
  auto stored = s.fills(Json::array({entry}));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->unlesbar, 1u);
  const std::string roh = entry.dump();
  const std::string shown(platform::utf8_prefix(roh, 160));
  EXPECT_EQ(platform::character_count(shown), 160u);
  EXPECT_TRUE(platform::is_valid_utf8(shown));
  // The line break directly after the shortened text proves that nothing follows it, neither the
  // rest of the entry nor a mark for the cut.
  EXPECT_TRUE(log.contains("Ausführung von Hyperliquid unlesbar: " + shown + "\n")) << log.text();
  EXPECT_FALSE(log.contains(roh));
}

// Only the first two entries are stored. The others each miss one condition: another type, a type
// with a blank in front (the type is compared exactly), no delta, an amount that is no number, a
// time written as a float. The last repeats the time and coin of the first with another amount,
// and the stored amount stays.
TEST(HandelSpeichern, FundingEntriesAndTheirDefaults) {
  Store s;
  const Json list = Json::parse(R"([
    {"time":1734343200000,"hash":" 0xab ","delta":{"type":"funding","coin":"ETH","usdc":"-0.0321","szi":"-1.0",
      "fundingRate":"0.0000125","nSamples":null}},
    {"time":"1734346800000","delta":{"coin":" BTC ","usdc":0.5,"type":"funding"}},
    {"time":1734350400000,"delta":{"type":"deposit","coin":"ETH","usdc":"100"}},
    {"time":1734350400000,"delta":{"type":" funding","coin":"ETH","usdc":"1"}},
    {"time":1734350400000},
    {"time":1734350400000,"delta":{"type":"funding","coin":"ETH","usdc":"viel"}},
    {"time":1.7e12,"delta":{"type":"funding","coin":"ETH","usdc":"1"}},
    {"time":1734343200000,"delta":{"type":"funding","coin":"ETH","usdc":"9"}}
  ])");
  LogCapture log({kLogTarget});
  auto neu = s.funding(list);
  ASSERT_TRUE(neu) << neu.error();
  EXPECT_EQ(*neu, 2u);
  // Skipped funding entries leave no line in the log, unlike unreadable fills.
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(s.rows("SELECT konto, adresse, zeit, coin, betrag, position, rate, hash, roh FROM bot_finanzierung"),
            (std::vector<std::string>{
                "main|0x12ab…34cd|1734343200000|ETH|-0.0321|-1.0|0.0000125|0xab|"
                R"({"time":1734343200000,"hash":" 0xab ","delta":{"type":"funding","coin":"ETH","usdc":"-0.0321","szi":"-1.0","fundingRate":"0.0000125","nSamples":null}})",
                "main|0x12ab…34cd|1734346800000|BTC|0.5||||"
                R"({"time":"1734346800000","delta":{"coin":" BTC ","usdc":0.5,"type":"funding"}})"}));
  neu = s.funding(list);
  ASSERT_TRUE(neu);
  EXPECT_EQ(*neu, 0u);
  neu = s.funding(Json::array());
  ASSERT_TRUE(neu);
  EXPECT_EQ(*neu, 0u);
}

// The triggers let SQLite itself fail on a chosen coin. RAISE(ABORT) undoes only the statement
// that failed and keeps the earlier inserts of an open transaction, so the table is empty
// afterwards only if the writer rolls the whole page back.
TEST(HandelSpeichern, AFailureMidPageLeavesNoneOfThatPage) {
  Store s;
  s.raw("CREATE TRIGGER halt BEFORE INSERT ON bot_handel WHEN NEW.coin = 'HALT' "
        "BEGIN SELECT RAISE(ABORT, 'Abbruch mitten in der Seite'); END;"
        "CREATE TRIGGER halt_f BEFORE INSERT ON bot_finanzierung WHEN NEW.coin = 'HALT' "
        "BEGIN SELECT RAISE(ABORT, 'Abbruch mitten in der Seite'); END;");
  Json fills = Json::array();
  // The fourth fill fails, so three rows have already been inserted when the page breaks off.
  for (int i = 0; i < 5; ++i)
    fills.push_back({{"time", 1000 + i}, {"coin", i == 3 ? "HALT" : "BTC"}, {"px", "1"}, {"sz", "1"}, {"tid", i}});
  auto stored = s.fills(fills);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Abbruch mitten in der Seite");
  EXPECT_EQ(s.count("bot_handel"), 0);

  Json funding = Json::array();
  for (int i = 0; i < 3; ++i)
    funding.push_back({{"time", 1000 + i}, {"delta", {{"type", "funding"}, {"coin", i == 2 ? "HALT" : "BTC"}, {"usdc", "1"}}}});
  auto neu = s.funding(funding);
  ASSERT_FALSE(neu);
  EXPECT_EQ(neu.error(), "Abbruch mitten in der Seite");
  EXPECT_EQ(s.count("bot_finanzierung"), 0);

  // The connection is usable afterwards: no transaction was left open.
  Json ohne = Json::array();
  for (const auto& f : fills)
    if (f["coin"] != "HALT") ohne.push_back(f);
  stored = s.fills(ohne);
  ASSERT_TRUE(stored) << stored.error();
  // The same page without the HALT entry: all four remaining fills count as new, which also shows
  // that the three written before the failure are gone.
  EXPECT_EQ(stored->neu, 4u);
  // The failure came back as a returned error, and the lock must stay usable for the next caller.
  EXPECT_FALSE(s.state->db.is_poisoned());
}

TEST(HandelSpeichern, TimeBoundsPerPairAndNothingWithoutRows) {
  Store s;
  // Takes the lock for one query only, so that the steps called later can take it themselves. A
  // failed query also ends up as an empty bound here, but the check has reported it by then.
  auto bound = [&](HandelTabelle t, const std::string& adresse, Grenze g) {
    auto db = s.state->db.lock();
    auto answer = handel_zeitgrenze(**db, t, "main", adresse, g);
    EXPECT_TRUE(answer);
    return answer.value_or(std::nullopt);
  };
  EXPECT_EQ(bound(HandelTabelle::ausfuehrungen, "a", Grenze::neueste), std::nullopt);
  EXPECT_EQ(bound(HandelTabelle::finanzierungen, "a", Grenze::aelteste), std::nullopt);
  Json fills = Json::array();
  // The times rise and then fall, so neither the first nor the last stored row gives both bounds.
  // Time 0 is a real bound and must not be confused with having no rows.
  for (std::int64_t t : {0, 500, 20}) fills.push_back({{"time", t}, {"coin", "BTC"}, {"px", "1"}, {"sz", "1"}, {"tid", t}});
  ASSERT_TRUE(s.fills(fills, "main", "a"));
  ASSERT_TRUE(s.funding(Json::array({Json{{"time", 70}, {"delta", {{"type", "funding"}, {"coin", "BTC"}, {"usdc", "1"}}}}}),
                        "main", "a"));
  EXPECT_EQ(bound(HandelTabelle::ausfuehrungen, "a", Grenze::aelteste), 0);
  EXPECT_EQ(bound(HandelTabelle::ausfuehrungen, "a", Grenze::neueste), 500);
  EXPECT_EQ(bound(HandelTabelle::finanzierungen, "a", Grenze::neueste), 70);
  EXPECT_EQ(bound(HandelTabelle::ausfuehrungen, "b", Grenze::neueste), std::nullopt);

  // The steps: funding starts at the newest payment, else the oldest fill, else the fallback.
  auto start = finanzierung_start(*s.state, "main", "a");
  ASSERT_TRUE(start);
  // The newest payment at 70 goes before the oldest fill at 0, so funding already fetched is not
  // asked for from the beginning again.
  EXPECT_EQ(*start, 70);
  ASSERT_TRUE(s.fills(fills, "main", "c"));
  start = finanzierung_start(*s.state, "main", "c");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, 0);
  start = finanzierung_start(*s.state, "main", "d");
  ASSERT_TRUE(start);
  // Success with no value: neither table has a row for this pair. That is different from an error,
  // and it leaves the choice of a start to the caller.
  EXPECT_EQ(*start, std::nullopt);
  EXPECT_EQ(finanzierung_start_oder(*s.state, "main", "d", 4711).value(), 4711);
  // The stored start of 0 must win over the fallback; a test for zero instead of for a missing
  // value would return 4711 here.
  EXPECT_EQ(finanzierung_start_oder(*s.state, "main", "c", 4711).value(), 0);
}

TEST(HandelKonten, AccountsWithBotsAndTheirNames) {
  Store s;
  // The data covers each kind of link: two bots on one account with the sort order opposite to the
  // order of insertion, an account without bots, bots with NULL or a blank as account, and a bot
  // whose account has no row in hl_accounts.
  s.raw("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('zz', 'Konto Zett', 0), ('solo', 'Solo-Konto', 1);"
        "INSERT INTO bot_instances (name, base_url, sort_order, account_id) VALUES"
        " ('Zweiter', 'https://h/b2', 2, 'zz'), ('Erster', 'https://h/b1', 1, 'zz'),"
        " ('Frei', 'https://h/b3', 0, NULL), ('Leer', 'https://h/b4', 0, '  '),"
        " ('Ohne', 'https://h/b5', 0, 'ohne_zeile');");
  auto db = s.state->db.lock();
  auto konten = accounts_with_bots(**db);
  ASSERT_TRUE(konten) << konten.error();
  // The list is built from the bots, so "solo" is missing while "ohne_zeile" appears without an
  // account row. An account is labelled with the names of its bots, joined in their sort order,
  // not with its own name; bots with a NULL or blank account are left out.
  EXPECT_EQ(*konten, (std::vector<BotKonto>{{"ohne_zeile", "Ohne"}, {"zz", "Erster / Zweiter"}}));
  EXPECT_EQ(konto_anzeigename(**db, "solo"), "Solo-Konto");
  // An account that is not known at all is shown by its id.
  EXPECT_EQ(konto_anzeigename(**db, "unbekannt"), "unbekannt");
  // The bot that was inserted first is taken, b2, although b1 has the lower sort order. An account
  // without bots gives a success without a value.
  EXPECT_EQ(erster_bot_des_kontos(**db, "zz").value(), std::optional<std::string>("https://h/b2"));
  EXPECT_EQ(erster_bot_des_kontos(**db, "solo").value(), std::optional<std::string>());

  // A broken bot table: the list fails with SQLite's text, the name falls back.
  (*db)->raw().exec("DROP TABLE bot_instances");
  konten = accounts_with_bots(**db);
  ASSERT_FALSE(konten);
  EXPECT_EQ(konten.error(), "no such table: bot_instances");
  // This name comes from hl_accounts, so it is still found after the bot table is gone.
  EXPECT_EQ(konto_anzeigename(**db, "solo"), "Solo-Konto");
}

// Each step must look at the lock before anything else and hand back the same fixed text. Neither
// account "a" nor address "b" has rows, so a step that went on to the database would show itself
// by an empty success.
TEST(HandelSchritte, APoisonedLockRunsNothingAndAnswersItsText) {
  Store s;
  test::poison_db_lock(*s.state);
  const std::string text(kNichtLesbar);
  EXPECT_EQ(konten_liste(*s.state).error(), text);
  EXPECT_EQ(erster_bot(*s.state, "a").error(), text);
  EXPECT_EQ(neueste_ausfuehrung(*s.state, "a", "b").error(), text);
  EXPECT_EQ(finanzierung_start(*s.state, "a", "b").error(), text);
  EXPECT_EQ(finanzierung_start_oder(*s.state, "a", "b", 1).error(), text);
  // Even an empty page must fail here. With a healthy lock it is stored successfully with a count
  // of 0, so a shortcut for empty lists ahead of the lock would hide the poisoned state.
  EXPECT_EQ(ausfuehrungen_ablegen(*s.state, "a", "b", Json::array()).error(), text);
  EXPECT_EQ(finanzierungen_ablegen(*s.state, "a", "b", Json::array()).error(), text);
  abholung_vermerken(*s.state, 1, 1);  // dropped, no crash
}

}  // namespace
}  // namespace korvex::bot_handel
