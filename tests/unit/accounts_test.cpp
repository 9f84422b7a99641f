// Trading accounts without a Secret Service: the slug, the dates, the
// completeness rule, and the account commands through the real dispatch path
// on a real database file. This process reaches no credential store, so every
// store call fails with the store's text.
#include "modules/credential_store/accounts.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "support/db_column.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::credential_store {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

// The rows fix these rules: letters become lower case, umlauts and sharp s are spelled out, a run
// of other characters becomes one underscore, and gaps at either end vanish. The result is cut to
// 40 characters, and a name that leaves nothing becomes "konto".
TEST(AccountSlug, Table) {
  struct Case {
    std::string name, slug;
  };
  // 39 letters, one gap and "bcd" make 43 characters. The cut to 40 keeps the 39 letters and the
  // underscore, which shows that no second trimming follows the cut.
  const std::string a39(39, 'a');
  for (const auto& c : std::vector<Case>{
           {"  Mein Konto!  ", "mein_konto"},
           {"Übung Größe", "uebung_groesse"},
           {"ÄRGER", "aerger"},                      // upper-case umlaut first becomes ä
           {"GROẞ", "gross"},                         // capital sharp s
           {"Öl & Straße", "oel_strasse"},
           {"!!! ???", "konto"},
           {"", "konto"},
           {" \u00A0 ", "konto"},
           {"Café", "caf"},
           {"__a--b__", "a_b"},
           {"Konto 2", "konto_2"},
           {"ΑΒΓ x", "x"},                            // no gap at the start
           {a39 + " bcd", a39 + "_"},                 // cut after the trailing gaps are gone
           {std::string(45, 'Z'), std::string(40, 'z')},
           {"Sub\tAccount\u3000", "sub_account"},
       }) {
    EXPECT_EQ(account_slug(c.name), c.slug) << c.name;
  }
}

// Accepted are a year of four digits and a month and day of one or two, separated by hyphens, with
// nothing before or after. The day must exist in the calendar: 29 February passes in 2024 and
// fails in 2025.
TEST(AccountDates, ParseAndWriteBack) {
  struct Case {
    std::string text;
    std::optional<std::string> stored;
  };
  for (const auto& c : std::vector<Case>{
           {"2026-3-5", "2026-03-05"},
           {"2026-03-05", "2026-03-05"},
           {"2024-02-29", "2024-02-29"},
           {"2026-12-31", "2026-12-31"},
           {"05.03.2026", std::nullopt},
           {"2026-02-30", std::nullopt},
           {"2025-02-29", std::nullopt},
           {"2026-13-01", std::nullopt},
           {"2026-00-10", std::nullopt},
           {"2026-3-5x", std::nullopt},
           {"26-3-5", std::nullopt},
           {"2026-003-05", std::nullopt},
           {"2026--5", std::nullopt},
           {"+2026-3-5", std::nullopt},
           {"2026/03/05", std::nullopt},
           {"", std::nullopt},
       }) {
    // Parsing and writing back are checked together, with nullopt standing for a refused text.
    // "2026-3-5" therefore has to come back with its zeros filled in.
    const auto parsed = parse_date(c.text);
    EXPECT_EQ(parsed ? std::optional(format_date(*parsed)) : std::nullopt, c.stored) << c.text;
  }
}

// The rows sit on the edges of the colors: up to 14 days is critical, 15 to 30 is warn, and 31 or
// more is ok. A date already past gives a negative count and stays critical.
TEST(AccountDates, ExpiryCountsCalendarDaysFromToday) {
  // The rows from 3 April on span the clock change, where a count made from elapsed local hours
  // could come out a day short.
  const Date today = 2026y / March / 20;  // a week before the clocks change in Europe
  struct Case {
    std::string expiry;
    std::int64_t days;
    std::string color;
    std::string expires_at;
  };
  // The leap-day row checks the calendar arithmetic: 20 March 2026 to 20 March 2028 is 365 + 366 =
  // 731 days, and 29 February lies 20 days earlier, which leaves 711.
  for (const auto& c : std::vector<Case>{
           {"2026-03-20", 0, "critical", "2026-03-20"},
           {"2026-4-3", 14, "critical", "2026-04-03"},
           {"2026-04-04", 15, "warn", "2026-04-04"},
           {"2026-04-19", 30, "warn", "2026-04-19"},
           {"2026-04-20", 31, "ok", "2026-04-20"},
           {"2026-03-19", -1, "critical", "2026-03-19"},
           {"2025-03-20", -365, "critical", "2025-03-20"},
           {"2027-03-20", 365, "ok", "2027-03-20"},
           {"2028-2-29", 711, "ok", "2028-02-29"},
       }) {
    const auto expiry = api_wallet_expiry(c.expiry, today);
    // This has to stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(expiry) << c.expiry;
    EXPECT_EQ(expiry->days_remaining, c.days) << c.expiry;
    EXPECT_EQ(expiry->color, c.color) << c.expiry;
    EXPECT_EQ(expiry->expires_at, c.expires_at) << c.expiry;
  }
  // A text that is not a date gives no expiry at all, not a critical one, so a caller must handle
  // the empty result.
  EXPECT_EQ(api_wallet_expiry("bald", today), std::nullopt);
  EXPECT_EQ(api_wallet_expiry("20.04.2026", today), std::nullopt);
  // The ordered type keeps members in the order they were written, so the comparison fixes their
  // order as well as their names. The 15 days are 11 left in March plus 4 in April.
  nlohmann::ordered_json json = *api_wallet_expiry("2026-4-4", today);
  EXPECT_EQ(json.dump(), R"({"expires_at":"2026-04-04","days_remaining":15,"color":"warn"})");
}

// Hyperliquid, which an empty exchange name also means, needs the private key, both addresses and
// a valid-until text. The other exchanges listed need API key and secret, and okx, bitget and
// kucoin need the passphrase too.
TEST(AccountComplete, ByExchangeFamily) {
  // Three bools stand on each side of the date: first the wallet fields, then the API fields.
  // Swapping two of them still compiles, so keep the order when adding rows.
  auto item = [](std::string boerse, bool pk, bool master, bool address, std::optional<std::string> until, bool key,
                 bool secret, bool pass) {
    AccountItem i;
    i.boerse = std::move(boerse);
    i.has_private_key = pk, i.has_master_address = master, i.has_account_address = address;
    i.api_valid_until = std::move(until);
    i.has_api_key = key, i.has_api_secret = secret, i.has_api_passphrase = pass;
    return i;
  };
  struct Case {
    std::string name;
    AccountItem item;
    bool complete;
  };
  // The failing hyperliquid rows have all three API fields set, which proves that these cannot
  // stand in for a missing wallet field. The row with date "x" is complete, so this rule asks for
  // a text that is not blank and does not parse it.
  for (const auto& c : std::vector<Case>{
           {"hyperliquid, all", item("hyperliquid", true, true, true, "2026-05-01", false, false, false), true},
           {"empty exchange counts as hyperliquid", item("", true, true, true, "x", false, false, false), true},
           {"hyperliquid without date", item("hyperliquid", true, true, true, std::nullopt, true, true, true), false},
           {"hyperliquid, blank date", item("hyperliquid", true, true, true, " \u00A0", true, true, true), false},
           {"hyperliquid without key", item("hyperliquid", false, true, true, "2026-05-01", true, true, true), false},
           {"hyperliquid without master", item("hyperliquid", true, false, true, "2026-05-01", true, true, true), false},
           {"hyperliquid without address", item("hyperliquid", true, true, false, "2026-05-01", true, true, true), false},
           {"okx needs the passphrase", item("okx", false, false, false, std::nullopt, true, true, false), false},
           {"okx, all three", item("okx", false, false, false, std::nullopt, true, true, true), true},
           {"bitget, all three", item("bitget", false, false, false, std::nullopt, true, true, true), true},
           {"kucoin without passphrase", item("kucoin", false, false, false, std::nullopt, true, true, false), false},
           {"binance, key and secret", item("binance", false, false, false, std::nullopt, true, true, false), true},
           {"bybit without secret", item("bybit", false, false, false, std::nullopt, true, false, true), false},
           {"gate without key", item("gate", false, false, false, std::nullopt, false, true, true), false},
       }) {
    EXPECT_EQ(account_complete(c.item), c.complete) << c.name;
  }
}

// An application on a fresh database file, and a second connection for looking.
struct Accounts : ::testing::Test {
  // GoogleTest builds a new fixture object for each test, so accounts and bots left by one test do
  // not reach the next.
  test::TestApp t;
  AppState& state() { return *t.app.state(); }

  // The page's call: (ok, JSON answer).
  std::pair<bool, std::string> call(const std::string& command, const Json& payload) {
    test::Call c(command, payload);
    EXPECT_TRUE(invoke_handler(t.app, c.invocation)) << command;
    // This is asked before wait(), because waiting first would hide a command that answers later.
    EXPECT_TRUE(c.answered_now()) << command << " runs synchronously";
    auto answer = c.wait();
    // The substitute text is not valid JSON, so it cannot match an expected answer by accident.
    if (!answer) return {false, "no answer"};
    return {answer->ok, answer->json};
  }
  // Reading goes by the file path and not through the application's connection, so a test sees
  // what was really committed and needs no lock.
  std::vector<std::string> column(const std::string& sql) { return test::db_column(t.database_file(), sql); }
  // Writing uses the application's own connection under its lock. The lock ends with this
  // function, which matters because the commands called afterwards take the same one.
  void raw(const std::string& sql) {
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
};

// The answer is compared as text, so an expected string includes its JSON quotes, and success
// without a value is "null".
struct Step {
  std::string command;
  Json payload;
  bool ok;
  std::string answer;  // JSON text
};

// The steps share one database and run in order, so a later step can depend on an earlier one. A
// mismatch is reported without stopping, and may therefore cause further mismatches below it.
void run_steps(Accounts& a, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    const auto [ok, answer] = a.call(s.command, s.payload);
    EXPECT_EQ(ok, s.ok) << s.command << " " << s.payload.dump() << ": " << answer;
    EXPECT_EQ(answer, s.answer) << s.command << " " << s.payload.dump();
  }
}

// Dumping the text as JSON adds the quotes and escapes that the answer carries, while umlauts stay
// as plain UTF-8.
std::string refusal(const std::string& text) { return Json(text).dump(); }
std::string unknown(const std::string& id) { return refusal("Das Konto „" + id + "“ gibt es nicht."); }

// The count constructor of std::string repeats a single byte, but an umlaut takes two in UTF-8, so
// whole strings are appended instead.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Accounts, AddNamesSlugsVariantsAndLengths) {
  const std::string sixty = repeat("ä", 30) + repeat("ö", 29) + "x";  // 60 characters, 119 bytes
  // Names are trimmed before they are measured, so 60 characters with blanks around them still
  // pass, while a 61st is refused on adding. Renaming takes the same 61 characters and leaves the
  // id alone. The number for a repeated slug is appended after the cut to 40, so
  // account_slug(sixty) + "_2" is 42 characters long.
  run_steps(*this, {
                       {"hl_account_add", {{"name", "Mein Konto"}}, true, R"("mein_konto")"},
                       {"hl_account_add", {{"name", " Mein Konto "}}, true, R"("mein_konto_2")"},
                       {"hl_account_add", {{"name", "Mein  Konto!"}}, true, R"("mein_konto_3")"},
                       {"hl_account_add", {{"name", ""}}, false, refusal("Das Konto braucht einen Namen.")},
                       {"hl_account_add", {{"name", " \u3000 "}}, false, refusal("Das Konto braucht einen Namen.")},
                       {"hl_account_add", {{"name", sixty}}, true, Json(account_slug(sixty)).dump()},
                       {"hl_account_add", {{"name", sixty + "ü"}}, false,
                        refusal("Der Name ist zu lang (höchstens 60 Zeichen).")},
                       {"hl_account_add", {{"name", "  " + sixty + "  "}}, true, Json(account_slug(sixty) + "_2").dump()},
                       {"hl_account_rename", {{"id", "mein_konto"}, {"name", sixty + "ü"}}, true, "null"},
                       {"hl_account_rename", {{"id", "mein_konto_2"}, {"name", "  Zweites "}}, true, "null"},
                       {"hl_account_rename", {{"id", "mein_konto_3"}, {"name", "  "}}, false,
                        refusal("Das Konto braucht einen Namen.")},
                       {"hl_account_rename", {{"id", "nix"}, {"name", "Neu"}}, false, unknown("nix")},
                       {"hl_account_add", {{"name", 5}}, false,
                        refusal("invalid args `name` for command `hl_account_add`: invalid type: integer `5`, expected a string")},
                   });
  // The fresh database already holds main at position 0, so additions count up from 1, and refused
  // ones leave no gap. Blanks inside a name survive, as in "Mein  Konto!", although the slug folds
  // them into one underscore.
  EXPECT_EQ(column("SELECT id || '|' || name || '|' || sort_order FROM hl_accounts ORDER BY sort_order"),
            (std::vector<std::string>{"main|Unterkonto 1|0", "mein_konto|" + sixty + "ü|1",
                                      "mein_konto_2|Zweites|2", "mein_konto_3|Mein  Konto!|3",
                                      account_slug(sixty) + "|" + sixty + "|4",
                                      account_slug(sixty) + "_2|" + sixty + "|5"}));
  // Only additions are logged, with the trimmed name.
  const auto entries = column("SELECT message FROM activity_log WHERE category = 'setup' ORDER BY id");
  // Five additions succeeded above, so five entries are expected; the size must hold before
  // entries[1] is read. That entry belongs to the name given with blanks around it, so it is the
  // one that shows the trimming.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1], R"(t:{"k":"hl_account_added","p":{"name":"Mein Konto"}})");
}

TEST_F(Accounts, FirstAccountOfAnEmptyTableGetsSortOrderZero) {
  // This removes main as well, so there is no highest position to continue from and counting has
  // to start at 0.
  raw("DELETE FROM hl_accounts");
  run_steps(*this, {{"hl_account_add", {{"name", "Erstes"}}, true, R"("erstes")"},
                    {"hl_account_add", {{"name", "Zweites"}}, true, R"("zweites")"}});
  // Sorting by id puts erstes before zweites, so the two positions appear in the order of adding.
  EXPECT_EQ(column("SELECT sort_order FROM hl_accounts ORDER BY id"), (std::vector<std::string>{"0", "1"}));
}

TEST_F(Accounts, TooManyVariantsOfOneSlug) {
  // The recursive query yields 2 to 999, which with the plain id fills voll and all its numbered
  // variants up to voll_999.
  raw("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "INSERT INTO hl_accounts (id, name) SELECT 'voll_' || i, 'Voll' FROM n; "
      "INSERT INTO hl_accounts (id, name) VALUES ('voll', 'Voll')");
  run_steps(*this, {{"hl_account_add", {{"name", "Voll"}}, false, refusal("Zu viele Konten mit diesem Namen.")}});
  // Freeing the last number makes the same call succeed, so the search runs up to and including
  // 999 and takes a free id wherever it finds one.
  raw("DELETE FROM hl_accounts WHERE id = 'voll_999'");
  run_steps(*this, {{"hl_account_add", {{"name", "Voll"}}, true, R"("voll_999")"}});
}

TEST_F(Accounts, ValidUntilIsCheckedTrimmedAndStoredWithTwoDigits) {
  // An SQL NULL arrives from the column helper as the text "NULL". The at(0) relies on the row of
  // main being there.
  auto stored = [this] { return column("SELECT api_valid_until FROM hl_accounts WHERE id = 'main'").at(0); };
  struct Case {
    Json date;
    bool ok;
    std::string answer, stored;
  };
  // The rows build on each other: after a refused date the value of the row before must still be
  // stored, here 2027-12-01 twice. Blank text and null both clear the date, and the refusal quotes
  // the input after trimming.
  for (const auto& c : std::vector<Case>{
           {"2026-3-5", true, "null", "2026-03-05"},
           {" 2027-12-1\t", true, "null", "2027-12-01"},
           {"05.03.2026", false, refusal("Ungültiges Datum: 05.03.2026"), "2027-12-01"},
           {" 2026-02-30 ", false, refusal("Ungültiges Datum: 2026-02-30"), "2027-12-01"},
           {"   ", true, "null", "NULL"},
           {"2026-04-01", true, "null", "2026-04-01"},
           {nullptr, true, "null", "NULL"},
       }) {
    run_steps(*this, {{"hl_account_set_valid_until", {{"id", "main"}, {"date", c.date}}, c.ok, c.answer}});
    EXPECT_EQ(stored(), c.stored) << c.date.dump();
  }
  // Clearing the date of an unknown account is refused as well, so a null date does not skip the
  // check that the account exists.
  run_steps(*this, {{"hl_account_set_valid_until", {{"id", "nix"}, {"date", "2026-04-01"}}, false, unknown("nix")},
                    {"hl_account_set_valid_until", {{"id", "nix"}, {"date", nullptr}}, false, unknown("nix")}});
}

TEST_F(Accounts, TestnetIsRefusedWhileABotTradesOnTheAccount) {
  // One account is free and one has a bot linked through account_id, which is the link the command
  // looks at.
  raw("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('frei', 'Frei', 1), ('belegt', 'Belegt', 2);"
      "INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alpha', 'https://h/alpha', 'belegt')");
  auto testnet = [this](const std::string& id) {
    return column("SELECT testnet FROM hl_accounts WHERE id = '" + id + "'").at(0);
  };
  // The refusal names the bot, so the lookup has to return its name and not merely whether one
  // exists.
  const std::string busy =
      refusal("Auf diesem Konto handelt der Bot „Alpha“. Für Testnetz oder echten Handel ein eigenes Konto anlegen.");
  run_steps(*this, {
                       {"hl_account_set_testnet", {{"id", "belegt"}, {"testnet", true}}, false, busy},
                       {"hl_account_set_testnet", {{"id", "belegt"}, {"testnet", false}}, false, busy},  // unchanged value too
                       {"hl_account_set_testnet", {{"id", "frei"}, {"testnet", true}}, true, "null"},
                       {"hl_account_set_testnet", {{"id", "nix"}, {"testnet", true}}, false, unknown("nix")},
                   });
  EXPECT_EQ(testnet("belegt"), "0");
  EXPECT_EQ(testnet("frei"), "1");
  {
    // The braces release the lock before raw() and run_steps() below, which need it themselves. An
    // unknown id reads as false, the same as an account with real trading.
    auto db = state().db.lock();
    EXPECT_TRUE(select_account_testnet(**db, "frei"));
    EXPECT_FALSE(select_account_testnet(**db, "belegt"));
    EXPECT_FALSE(select_account_testnet(**db, "nix"));
  }

  // When the bots cannot be looked up, the database's error comes back and
  // the flag stays: a bot might be trading on the account.
  raw("ALTER TABLE bot_instances RENAME TO bot_instances_weg");
  run_steps(*this, {{"hl_account_set_testnet", {{"id", "frei"}, {"testnet", false}}, false,
                     refusal("no such table: bot_instances")}});
  EXPECT_EQ(testnet("frei"), "1");

  // With the table gone the read answers false and does not throw, even for frei, whose flag was
  // set to true.
  raw("ALTER TABLE hl_accounts RENAME TO hl_accounts_weg");
  // This lock is held to the end of the test, so nothing that locks the database may be added
  // after it.
  auto db = state().db.lock();
  EXPECT_FALSE(select_account_testnet(**db, "frei"));
}

// Two rows name both a missing bot and an account: with the unknown account the answer speaks of
// the account, with main it speaks of the bot. That fixes the order of the two checks.
TEST_F(Accounts, SetBotAccountChecksTheAccountBeforeTheBot) {
  raw("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alpha', 'https://h/alpha', 'main')");
  // The bot inserted above is the first row of its table, hence id 1.
  auto account_of_bot = [this] { return column("SELECT account_id FROM bot_instances WHERE id = 1").at(0); };
  struct Case {
    Json payload;
    bool ok;
    std::string answer, account;
  };
  // The successful rows switch between NULL and main, so each one has to change the stored value
  // to pass. Empty text, blanks and null all remove the link, and a refused call leaves it as it
  // was.
  for (const auto& c : std::vector<Case>{
           {{{"botId", 1}, {"accountId", ""}}, true, "null", "NULL"},
           {{{"botId", 1}, {"accountId", " main "}}, true, "null", "main"},
           {{{"botId", 1}, {"accountId", nullptr}}, true, "null", "NULL"},
           {{{"botId", 1}, {"accountId", "main"}}, true, "null", "main"},
           {{{"botId", 1}, {"accountId", "  "}}, true, "null", "NULL"},
           {{{"botId", 1}, {"accountId", " nix "}}, false, unknown("nix"), "NULL"},
           {{{"botId", 77}, {"accountId", "nix"}}, false, unknown("nix"), "NULL"},
           {{{"botId", 77}, {"accountId", "main"}}, false, refusal("Den Bot mit der Nummer 77 gibt es nicht."), "NULL"},
           {{{"botId", 77}, {"accountId", nullptr}}, false, refusal("Den Bot mit der Nummer 77 gibt es nicht."), "NULL"},
       }) {
    run_steps(*this, {{"set_bot_account", c.payload, c.ok, c.answer}});
    EXPECT_EQ(account_of_bot(), c.account) << c.payload.dump();
  }
}

TEST_F(Accounts, RemovalWithoutSecretServiceAnswersTheStoreAndKeepsTheRow) {
  raw("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alpha', 'https://h/alpha', 'main')");
  // The call is made directly because run_steps compares whole answers, and here just the
  // beginning of the store's text is fixed.
  const auto [ok, answer] = call("hl_account_remove", {{"id", "main"}});
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Json::parse(answer).get<std::string>().starts_with("Couldn't access platform secure storage: ")) << answer;
  // A failed removal must leave no half-done state: the account row, the bot's link to it and the
  // activity log are all checked to be as before.
  EXPECT_EQ(column("SELECT id FROM hl_accounts"), (std::vector<std::string>{"main"}));
  EXPECT_EQ(column("SELECT account_id FROM bot_instances"), (std::vector<std::string>{"main"}));
  EXPECT_TRUE(column("SELECT message FROM activity_log WHERE message LIKE '%hl_account_deleted%'").empty());
  // An unknown id gets its own refusal and not the store's error, so the account is looked up
  // before the store is asked.
  run_steps(*this, {{"hl_account_remove", {{"id", "nix"}}, false, unknown("nix")}});
}

TEST_F(Accounts, ListWithoutSecretServiceShowsNothingStored) {
  // Writing the date straight into the table keeps its short form, which the command for setting
  // it would have stored as 2026-03-05.
  raw("UPDATE hl_accounts SET api_valid_until = '2026-3-5', testnet = 1 WHERE id = 'main'");
  // Unlike removal, listing succeeds when the store cannot be reached, and the secrets then count
  // as not stored.
  const auto [ok, answer] = call("hl_account_list", Json::object());
  ASSERT_TRUE(ok) << answer;
  // The ordered type is needed for the key check below, since the plain Json type would sort the
  // members by name and hide their real order.
  const auto list = nlohmann::ordered_json::parse(answer);
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "has_private_key", "has_master_address",
                                            "has_account_address", "sort_order", "api_valid_until", "api_ablauf",
                                            "testnet", "boerse", "has_api_key", "has_api_secret",
                                            "has_api_passphrase"}));
  // The raw text and the expiry derived from it are separate members: the first stays "2026-3-5",
  // the second is written with two digits.
  EXPECT_EQ(list[0]["api_valid_until"], "2026-3-5");  // as stored
  EXPECT_EQ(list[0]["api_ablauf"]["expires_at"], "2026-03-05");
  EXPECT_EQ(list[0]["testnet"], true);
  EXPECT_EQ(list[0]["boerse"], "hyperliquid");
  EXPECT_EQ(list[0]["has_private_key"], false);
}

TEST_F(Accounts, PoisonedLockAnswersEveryLockingCommand) {
  // The lock is poisoned before the first command, so the steps also show what a command checks
  // before it locks. An empty name is still refused for itself, while the unreadable date "kaputt"
  // gets the lock's error because the date is judged later.
  test::poison_db_lock(state());
  const std::string poisoned = refusal("poisoned lock: another task failed inside");
  run_steps(*this, {
                       {"hl_account_list", Json::object(), false, poisoned},
                       {"hl_account_add", {{"name", "Neu"}}, false, poisoned},
                       {"hl_account_add", {{"name", ""}}, false, refusal("Das Konto braucht einen Namen.")},
                       {"hl_account_rename", {{"id", "main"}, {"name", "X"}}, false, poisoned},
                       {"hl_account_remove", {{"id", "main"}}, false, poisoned},
                       {"hl_account_set_testnet", {{"id", "main"}, {"testnet", true}}, false, poisoned},
                       {"hl_account_set_valid_until", {{"id", "main"}, {"date", "kaputt"}}, false, poisoned},
                       {"set_bot_account", {{"botId", 1}, {"accountId", nullptr}}, false, poisoned},
                   });
}

}  // namespace
}  // namespace korvex::credential_store
