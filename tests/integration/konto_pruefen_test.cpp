// The account checks of a new bot against a real database file and the real
// Secret Service: one row per refusal text, and what the result carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/bot_einrichtung/konto_pruefung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::bot_einrichtung {
namespace {

using test::KeyringSession;

// A private key is 0x and 64 hex digits, an address 0x and 40. The repeated letters keep master
// and sub-account apart, and as hex letters they also exist in upper case, which the case tests
// below use.
const std::string kKey = "0x" + std::string(64, 'a');
const std::string kMaster = "0x" + std::string(40, 'b');
const std::string kSub = "0x" + std::string(40, 'c');
// Closing sentence of the refusals for a wrong, busy or doubled account. The refusals for missing
// or malformed keys in the table end without it.
constexpr std::string_view kNichts = "Auf dem Server ist nichts angelegt worden.";

// Accounts and bots live in the test's own database, keys and addresses in the keyring. The
// keyring session is shared by the suite, so its entries outlast a test and have to be cleared
// each time, while the database is new with each TestApp.
class KontoPruefen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    // Drops whatever an earlier test stored. Without it a leftover key could turn an expected
    // refusal into an acceptance.
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    t = std::make_unique<test::TestApp>();
  }
  AppState& state() { return *t->app.state(); }
  // Holds the database lock for this one statement and gives it back on return, so konto_pruefen
  // can take it afterwards.
  void raw(const std::string& sql) {
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
  void account(const std::string& id, const std::string& name, bool testnet = false) {
    raw("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('" + id + "', '" + name + "', 1, " +
        (testnet ? "1" : "0") + ")");
  }
  // sort_order matters when several bots share an account, because it decides which of them the
  // refusal names.
  void bot(const std::string& name, const std::string& account_id, int sort_order) {
    raw("INSERT INTO bot_instances (name, base_url, account_id, sort_order) VALUES ('" + name + "', 'https://h/" +
        name + "', '" + account_id + "', " + std::to_string(sort_order) + ")");
  }
  // Entries are named key, two underscores, account id, for example "bx_api_key__bg". A failed
  // ASSERT leaves only this helper: the test is marked as failed but runs on.
  void store(const std::string& key, const std::string& id, const std::string& value) {
    ASSERT_TRUE(credential_store::write_credential(key + "__" + id, value));
  }
  void hyperliquid_keys(const std::string& id, const std::string& key, const std::string& master,
                        const std::string& sub) {
    store("hl_private_key", id, key);
    store("hl_master_address", id, master);
    store("hl_account_address", id, sub);
  }
  // Turns an acceptance into a fixed marker, so that accepted and refused cases fit into one table
  // of texts.
  std::string refusal(std::string_view id, bool dry_run) {
    auto result = konto_pruefen(state(), id, dry_run);
    return result ? std::string("(angenommen)") : result.error();
  }

  std::unique_ptr<test::TestApp> t;
};

TEST_F(KontoPruefen, OneRowPerRefusal) {
  account("hl", "Unterkonto 1");
  account("bg", "Bitget-Konto");
  account("bn", "Binance-Konto");
  account("bad", "Kaputt");
  account("same", "Hauptkonto-Fehler");
  account("nomaster", "Ohne Master");
  account("twin", "Zwilling");
  account("busy", "Belegt");
  hyperliquid_keys("hl", kKey, kMaster, kSub);
  // Too short for a private key, and the only entry of this account. The check stops at the key
  // before the missing addresses matter.
  store("hl_private_key", "bad", "0x1234");
  // The same 40 digits as the master address but in upper case. The table expects the main account
  // refusal, so this comparison ignores hex case, unlike the one between two accounts in the next
  // test.
  hyperliquid_keys("same", kKey, kMaster, "0x" + std::string(40, 'B'));
  store("hl_private_key", "nomaster", kKey);
  store("hl_account_address", "nomaster", kSub);
  // Neither account gets a passphrase: bitget is refused for that and binance is not. "Bitget "
  // with its capital and trailing blank must still be recognised, and the refusal prints it as
  // "bitget".
  for (const auto& [id, boerse] : {std::pair{"bg", "Bitget "}, std::pair{"bn", "binance"}}) {
    store("bx_boerse", id, boerse);
    store("bx_api_key", id, "key");
    store("bx_api_secret", id, "secret");
  }
  // "twin" is the sub-account of "hl" under a second name; "hl" has a bot.
  hyperliquid_keys("twin", kKey, kMaster, kSub);
  bot("Alpha", "hl", 1);
  // Two bots on "busy": the first by sort position, then id, is named.
  bot("Spaet", "busy", 5);
  // Spaet went in first, so insertion order alone would name it, and order by name would pick
  // AuchFrueh. Frueh wins by sort position 2 and then by its lower id.
  bot("Frueh", "busy", 2);
  bot("AuchFrueh", "busy", 2);
  // Bots on an account without a row.
  bot("Geist", "ghost", 9);

  // The expected texts take the reason from the normalising functions themselves, so the table
  // checks the sentence around it and does not repeat their wording.
  const auto bad_key = credential_store::normalize_hl_private_key("0x1234");
  ASSERT_FALSE(bad_key);
  const auto no_master = credential_store::normalize_hl_address("");
  ASSERT_FALSE(no_master);

  struct Row {
    const char* id;
    bool dry_run;
    std::string text;
  };
  // The dry run flag relaxes just part of the checks. Missing keys pass ("" and "bg" are
  // accepted), but a malformed stored key ("bad") and an account that already has a bot ("busy",
  // "ghost") are refused in a dry run as well. "ghost" has no account row, so its id stands in for
  // the name.
  const Row rows[] = {
      {"", true, "(angenommen)"},
      {"", false, "Für das gewählte Konto fehlt der API-Schlüssel (Setup → „API-Zugänge“)."},
      {"bad", true, "„Private Key“ im gewählten Konto (Setup → „API-Zugänge“): " + bad_key.error()},
      {"bad", false, "„Private Key“ im gewählten Konto (Setup → „API-Zugänge“): " + bad_key.error()},
      {"nomaster", false, "„Master Address“ im gewählten Konto (Setup → „API-Zugänge“): " + no_master.error()},
      {"same", false,
       "Im gewählten Konto steht bei „Account Address“ dieselbe Adresse wie bei „Master Address“ — das ist das "
       "Hauptkonto. Dorthin gehört die Adresse des Unterkontos, auf dem der Bot handeln soll (Setup → "
       "„API-Zugänge“). " + std::string(kNichts)},
      {"bg", false, "Für das gewählte Konto (bitget) fehlen API-Schlüssel, Secret oder Passphrase (Setup → „API-Zugänge“)."},
      {"bg", true, "(angenommen)"},
      {"bn", false, "(angenommen)"},
      {"busy", true,
       "Mit dem Konto „Belegt“ handelt schon der Bot „Frueh“. Jeder Bot braucht sein eigenes Unterkonto — zwei Bots "
       "würden sich das Guthaben teilen. Bei Hyperliquid ein neues Unterkonto anlegen, Geld überweisen, danach auf "
       "„Unified“ stellen, es in Setup → „API-Zugänge“ als eigenes Konto eintragen und hier auswählen. " +
           std::string(kNichts)},
      {"ghost", true,
       "Mit dem Konto „ghost“ handelt schon der Bot „Geist“. Jeder Bot braucht sein eigenes Unterkonto — zwei Bots "
       "würden sich das Guthaben teilen. Bei Hyperliquid ein neues Unterkonto anlegen, Geld überweisen, danach auf "
       "„Unified“ stellen, es in Setup → „API-Zugänge“ als eigenes Konto eintragen und hier auswählen. " +
           std::string(kNichts)},
      {"twin", false,
       "Das Konto „Zwilling“ hat dieselbe „Account Address“ wie „Unterkonto 1“, mit dem schon der Bot „Alpha“ "
       "handelt — es ist dasselbe Unterkonto unter zweitem Namen. Bei „Account Address“ die Adresse des neuen "
       "Unterkontos eintragen (Setup → „API-Zugänge“). " + std::string(kNichts)},
  };
  for (const auto& row : rows) EXPECT_EQ(refusal(row.id, row.dry_run), row.text) << row.id << " " << row.dry_run;

  // binance without a secret: no passphrase named.
  ASSERT_TRUE(credential_store::delete_credential("bx_api_secret__bn"));
  // The text lists what binance needs, not what is missing: the API key is still stored, yet it is
  // named beside the deleted secret.
  EXPECT_EQ(refusal("bn", false), "Für das gewählte Konto (binance) fehlen API-Schlüssel, Secret (Setup → „API-Zugänge“).");
  // bitget with its passphrase passes.
  store("bx_api_passphrase", "bg", "pp");
  // The table above refused this same account. The passphrase is the one thing added since, so
  // that was what it lacked.
  EXPECT_EQ(refusal("bg", false), "(angenommen)");
}

TEST_F(KontoPruefen, WhatTheResultCarries) {
  account("hl", "Unterkonto 1", true);
  account("other", "Anderes");
  // Blanks around the key and the "hl:" in front of the address are there to be removed. The
  // result below must equal the bare kKey and kSub.
  hyperliquid_keys("hl", " " + kKey + " ", kMaster, "hl:" + kSub);
  // The same sub-account in other hex case under another account with a bot
  // is not the same text byte for byte, so it passes.
  hyperliquid_keys("other", kKey, kMaster, "0x" + std::string(40, 'C'));
  bot("Beta", "other", 1);

  // The two accounts share key and master address, which is no reason to refuse. What counts is
  // the account address, and 'c' against 'C' differs as text.
  auto result = konto_pruefen(state(), "hl", false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->konto_name, "Unterkonto 1");
  EXPECT_TRUE(result->testnet);
  EXPECT_FALSE(result->andere_boerse);
  EXPECT_FALSE(result->ohne_schluessel);
  EXPECT_EQ(result->private_key, kKey);
  EXPECT_EQ(result->master_address, kMaster);
  EXPECT_EQ(result->account_address, kSub);

  // A dry run without an account: no key, no addresses, no entries read
  // under names ending in two underscores.
  auto dry = konto_pruefen(state(), "", true);
  ASSERT_TRUE(dry) << dry.error();
  // ohne_schluessel tells the caller that the accepted result carries no private key, so the empty
  // fields are not an error.
  EXPECT_TRUE(dry->ohne_schluessel);
  EXPECT_EQ(dry->konto_name, "");
  EXPECT_EQ(dry->private_key, "");
  EXPECT_EQ(dry->account_address, "");

  // Another exchange: the values as stored, untrimmed.
  store("bx_boerse", "other", " OKX ");
  // Bot "Beta" still uses this account, and the check would refuse it as taken before the result
  // could be looked at.
  raw("DELETE FROM bot_instances");
  store("bx_api_key", "other", " k ");
  store("bx_api_secret", "other", "s");
  store("bx_api_passphrase", "other", "p");
  // The Hyperliquid entries of "other" are still in the keyring. The stored exchange name decides
  // which set is read, so private_key stays empty, and ohne_schluessel is true although API keys
  // are present.
  auto okx = konto_pruefen(state(), "other", false);
  ASSERT_TRUE(okx) << okx.error();
  EXPECT_TRUE(okx->andere_boerse);
  EXPECT_TRUE(okx->ohne_schluessel);
  // The exchange name is trimmed and put in lower case, " OKX " to "okx", because it selects the
  // rules. The API key keeps its blanks.
  EXPECT_EQ(okx->boerse, "okx");
  EXPECT_EQ(okx->api_key, " k ");
  EXPECT_EQ(okx->private_key, "");
}

TEST_F(KontoPruefen, ABrokenLockOrAnUnreadableRowRefuses) {
  // X'4142' is a blob literal, and SQLite keeps a blob as it is even in a text column. Reading
  // account_id as text then fails, and the check refuses with the database's message rather than
  // passing over the row.
  raw("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('x', 'https://h/x', X'4142')");
  auto unreadable = konto_pruefen(state(), "main", true);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Invalid column type Blob at index: 0, name: account_id");

  // Comes last because raw() takes the same lock, so the row above had to be written first. From
  // here on the check cannot see which bots exist, and it refuses instead of assuming there are
  // none.
  test::poison_db_lock(state());
  auto broken = konto_pruefen(state(), "main", true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace korvex::bot_einrichtung
