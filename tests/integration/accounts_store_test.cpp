// Trading accounts against a real Secret Service (gnome-keyring on a private
// session bus) and a real database file: what the list reads from the store,
// and what a removal takes with it.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "modules/credential_store/accounts.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/db_column.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::credential_store {
namespace {

using test::KeyringSession;
using Json = nlohmann::json;
using namespace std::chrono;

// Each test starts with no entries under the service and a new application. Secrets go in through
// put, rows through raw or the commands, and results are read back by the list, the keyring's own
// client or the database file.
class AccountStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    // The entries are cleared before the application is built, so it starts on an empty store.
    keyring().secret_tool({"clear", "service", "korvex-core-b"});
    t = std::make_unique<test::TestApp>();
  }
  static const KeyringSession& keyring() { return KeyringSession::shared(); }

  AppState& state() { return *t->app.state(); }
  static void put(const std::string& key, const std::string& value) {
    auto written = write_credential(key, value);
    ASSERT_TRUE(written) << written.error();
  }
  // What the store's own client finds under the key.
  static bool tool_finds(const std::string& key) {
    // The exit code is 0 only when an entry is found, so this check does not depend on the
    // module's own reading.
    return keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", key}).exit_code == 0;
  }
  // Gives the success flag and the parsed answer. An error text is JSON too, so a refused command
  // can be compared in the same way as a successful one.
  std::pair<bool, Json> call(const std::string& command, const Json& payload) {
    test::Call c(command, payload);
    EXPECT_TRUE(invoke_handler(t->app, c.invocation)) << command;
    auto answer = c.wait();
    if (!answer) return {false, "no answer"};
    return {answer->ok, Json::parse(answer->json)};
  }
  std::vector<std::string> column(const std::string& sql) { return test::db_column(t->database_file(), sql); }
  void raw(const std::string& sql) {
    // The lock lasts only for this function; listed() and the commands take it again afterwards.
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
  // The fixed day keeps the days remaining independent of the clock: from 20 March to 4 April 2026
  // is 11 + 4 = 15 days.
  std::vector<AccountItem> listed(Date today = 2026y / March / 20) {
    auto db = state().db.lock();
    auto items = list_accounts(**db, today);
    EXPECT_TRUE(items) << items.error();
    // After a failed read the caller gets an empty list, which its own size check then stops on.
    return items ? *items : std::vector<AccountItem>{};
  }

  std::unique_ptr<test::TestApp> t;
};

TEST_F(AccountStore, ListReportsPresenceExchangeAndExpiry) {
  // The rows go in out of order: b_konto comes before a_konto with the same sort_order 1, yet the
  // list must give a_konto first. One date is written without leading zeros and one is no date at
  // all.
  raw("INSERT INTO hl_accounts (id, name, sort_order, api_valid_until, testnet) VALUES "
      "('b_konto', 'B', 1, '2026-4-4', 1), ('a_konto', 'A', 1, 'irgendwann', 0), ('zuletzt', 'Z', 5, NULL, 0)");
  put("hl_private_key__main", "0xpk");
  put("hl_master_address__main", "0xm");
  put("hl_account_address__main", "0xa");
  put("hl_private_key", "nur global");  // the plain key is no account's
  put("bx_boerse__b_konto", "okx");
  put("bx_api_key__b_konto", "k");
  put("bx_api_secret__b_konto", "s");
  put("bx_api_passphrase__b_konto", "p");
  // An unknown exchange name falls back to hyperliquid, while the API key stored beside it is
  // still reported.
  put("bx_boerse__a_konto", "kraken");
  put("bx_api_key__a_konto", "k");

  const auto items = listed();
  ASSERT_EQ(items.size(), 4u);
  // The ordered type keeps the fields in the order they are written, so the comparison also covers
  // field order. The expected text is parsed and dumped again only to remove its line breaks.
  nlohmann::ordered_json json = items;
  EXPECT_EQ(json.dump(), nlohmann::ordered_json::parse(R"([
    {"id":"main","name":"Unterkonto 1","has_private_key":true,"has_master_address":true,"has_account_address":true,
     "sort_order":0,"api_valid_until":null,"api_ablauf":null,"testnet":false,"boerse":"hyperliquid",
     "has_api_key":false,"has_api_secret":false,"has_api_passphrase":false},
    {"id":"a_konto","name":"A","has_private_key":false,"has_master_address":false,"has_account_address":false,
     "sort_order":1,"api_valid_until":"irgendwann","api_ablauf":null,"testnet":false,"boerse":"hyperliquid",
     "has_api_key":true,"has_api_secret":false,"has_api_passphrase":false},
    {"id":"b_konto","name":"B","has_private_key":false,"has_master_address":false,"has_account_address":false,
     "sort_order":1,"api_valid_until":"2026-4-4","api_ablauf":{"expires_at":"2026-04-04","days_remaining":15,
     "color":"warn"},"testnet":true,"boerse":"okx","has_api_key":true,"has_api_secret":true,"has_api_passphrase":true},
    {"id":"zuletzt","name":"Z","has_private_key":false,"has_master_address":false,"has_account_address":false,
     "sort_order":5,"api_valid_until":null,"api_ablauf":null,"testnet":false,"boerse":"hyperliquid",
     "has_api_key":false,"has_api_secret":false,"has_api_passphrase":false}])").dump());
  EXPECT_FALSE(account_complete(items[0]));  // no expiry date yet
  // b_konto has an exchange, all three of its API entries and a date that reads, which makes it
  // complete.
  EXPECT_TRUE(account_complete(items[2]));

  // The page's command answers the same list.
  const auto [ok, answer] = call("hl_account_list", Json::object());
  ASSERT_TRUE(ok) << answer;
  // The payload carries no day, so the checks below keep to fields that do not depend on the date.
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[2]["boerse"], "okx");
  EXPECT_EQ(answer[0]["has_account_address"], true);
}

TEST_F(AccountStore, ExchangeIsOneOfTheTenElseHyperliquid) {
  struct Case {
    std::string stored, boerse;
  };
  std::vector<Case> cases;
  // Each known id must come back unchanged; the cases added after this loop must fall back.
  for (const auto id : kExchangeIds) cases.push_back({std::string(id), std::string(id)});
  cases.push_back({"kraken", "hyperliquid"});
  cases.push_back({"OKX", "hyperliquid"});  // only the stored lower-case form counts
  cases.push_back({" okx", "hyperliquid"});
  for (const auto& c : cases) {
    put("bx_boerse__main", c.stored);
    const auto items = listed();
    // Only the seeded account main exists here, so its entry alone decides the result.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].boerse, c.boerse) << c.stored;
  }
  // An entry that cannot be read counts as absent.
  ASSERT_EQ(keyring().secret_tool({"store", "--label=roh", "service", "korvex-core-b", "key", "bx_boerse__main"},
                                  "okx\xff").exit_code, 0);
  // These bytes are not UTF-8 either. The entry exists in the store, but has_api_key must still be
  // false.
  ASSERT_EQ(keyring().secret_tool({"store", "--label=roh", "service", "korvex-core-b", "key", "bx_api_key__main"},
                                  "\xfe\xff").exit_code, 0);
  const auto items = listed();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].boerse, "hyperliquid");
  EXPECT_FALSE(items[0].has_api_key);
}

TEST_F(AccountStore, RemovalTakesAllSevenSecretsAndFreesTheBots) {
  ASSERT_TRUE(call("hl_account_add", {{"name", "Handel"}}).first);
  // Two bots use the account to be removed and one uses main, so the test sees both who is freed
  // and who must keep the account.
  raw("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alpha', 'https://h/alpha', 'handel'), "
      "('Beta', 'https://h/beta', 'handel'), ('Gamma', 'https://h/gamma', 'main')");
  // Both accounts get all the entries, so a removal that takes too few or too many shows. The
  // exchange values differ from the default hyperliquid.
  for (const auto key : kAccountKeys) {
    put(account_key(key, "handel"), key == "bx_boerse" ? "bybit" : "geheim");
    put(account_key(key, "main"), key == "bx_boerse" ? "gate" : "bleibt");
  }

  const auto [ok, answer] = call("hl_account_remove", {{"id", "handel"}});
  ASSERT_TRUE(ok) << answer;
  // A successful removal answers JSON null.
  EXPECT_EQ(answer, nullptr);
  for (const auto key : kAccountKeys) {
    EXPECT_FALSE(tool_finds(account_key(key, "handel"))) << key;
    EXPECT_TRUE(tool_finds(account_key(key, "main"))) << key;  // another account's entries stay
  }
  EXPECT_EQ(column("SELECT id FROM hl_accounts"), (std::vector<std::string>{"main"}));
  // COALESCE turns a missing account into visible text. The bots themselves must survive the
  // removal.
  EXPECT_EQ(column("SELECT name || '=' || COALESCE(account_id, 'NULL') FROM bot_instances ORDER BY id"),
            (std::vector<std::string>{"Alpha=NULL", "Beta=NULL", "Gamma=main"}));
  // Only the newest setup entry is read. It carries the account's name, although the row that held
  // it is gone by now.
  EXPECT_EQ(column("SELECT message FROM activity_log WHERE category = 'setup' ORDER BY id DESC LIMIT 1"),
            (std::vector<std::string>{R"(t:{"k":"hl_account_deleted","p":{"name":"Handel"}})"}));

  // The same name again: the same id, and nothing of the old account's keys.
  const auto [added, id] = call("hl_account_add", {{"name", "Handel"}});
  ASSERT_TRUE(added);
  // The id is derived from the name, so the new account looks up the same store keys as the
  // removed one. Any entry left behind would show up as its own.
  EXPECT_EQ(id, "handel");
  const auto items = listed();
  ASSERT_EQ(items.size(), 2u);
  // main comes first in the list, so the account added again is at index 1.
  const auto& again = items[1];
  EXPECT_EQ(again.id, "handel");
  EXPECT_EQ(again.boerse, "hyperliquid");
  for (bool has : {again.has_private_key, again.has_master_address, again.has_account_address, again.has_api_key,
                   again.has_api_secret, again.has_api_passphrase})
    EXPECT_FALSE(has);
}

// Secrets that were never stored must not make the removal fail.
TEST_F(AccountStore, RemovalOfAnAccountWithoutEntriesSucceeds) {
  ASSERT_TRUE(call("hl_account_add", {{"name", "Leer"}}).first);
  const auto [ok, answer] = call("hl_account_remove", {{"id", "leer"}});
  EXPECT_TRUE(ok) << answer;
  EXPECT_EQ(column("SELECT COUNT(*) FROM hl_accounts WHERE id = 'leer'"), (std::vector<std::string>{"0"}));
  // A second removal finds no row.
  EXPECT_EQ(call("hl_account_remove", {{"id", "leer"}}), std::make_pair(false, Json("Das Konto „leer“ gibt es nicht.")));
}

// No account k9 is in the table, so the answer rests on the store alone. The plain hl_private_key
// does not count for it, and bx_api_key__k9 is not part of the answer.
TEST_F(AccountStore, CredentialStatusNamesTheThreeHyperliquidEntries) {
  put("hl_master_address__k9", "0xm");
  put("bx_api_key__k9", "k");
  put("hl_private_key", "global");
  const auto [ok, answer] = call("hl_account_credential_status", {{"id", "k9"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(answer.dump(), R"([["hl_private_key",false],["hl_master_address",true],["hl_account_address",false]])");
  // No lock: it answers also while the database lock is poisoned.
  test::poison_db_lock(state());
  // Only the success flag matters here, since no entry was stored for main.
  EXPECT_TRUE(call("hl_account_credential_status", {{"id", "main"}}).first);
}

}  // namespace
}  // namespace korvex::credential_store
