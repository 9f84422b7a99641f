// Taking entries of another computer over into a database made by the schema,
// with the real Secret Service: what is written, what is refused without a
// word, and the batch's transaction with its savepoint per entry.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "modules/abgleich/anwenden.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"
#include "db/database.hpp"
#include <sqlite3.h>

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;

// Flattens a result into one string to compare: columns joined by "|", rows by ";", SQL NULL
// written as NULL. Two rows with the ids a and d give "a;d".
std::string eine_zeile(db::Connection& c, const std::string& sql) {
  SQLite::Statement s(c.raw(), sql);
  std::string text;
  while (s.executeStep()) {
    if (!text.empty()) text += ";";
    for (int i = 0; i < s.getColumnCount(); ++i) {
      if (i) text += "|";
      const auto spalte = s.getColumn(i);
      text += spalte.isNull() ? "NULL" : spalte.getString();
    }
  }
  return text;
}

// Adds SQLite's storage class to the value, because the text alone does not tell an integer from a
// real or a string.
std::string typ_und_wert(db::Connection& c, const std::string& ausdruck, const std::string& wo) {
  return eine_zeile(c, "SELECT typeof(" + ausdruck + "), " + ausdruck + " FROM scan_archiv WHERE " + wo);
}

// A failed read and a missing entry both come back as nullopt.
std::optional<std::string> geheimnis(const std::string& key) {
  auto wert = credential_store::read_credential(key);
  if (!wert || !*wert) return std::nullopt;
  return **wert;
}

// Gives each test a new database file, while the keyring is shared by the whole suite. `dir_` is
// declared before `db_`, so the connection is closed before the folder object is destroyed.
class AbgleichAnwenden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    // The keyring outlives the single test, so secrets left by an earlier one have to be removed
    // first.
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    auto connection = db::open_database_file(dir_.path() / "korvex-core.db");
    ASSERT_TRUE(connection) << connection.error();
    db_ = std::make_unique<db::Connection>(std::move(*connection));
  }
  db::Connection& c() { return *db_; }
  // In `wert`, std::nullopt is a tombstone and asks for deletion. Json(nullptr) is a value that
  // happens to be null, and the tests expect it to be refused.
  std::expected<void, std::string> anwenden(const std::string& key, const abgleich::Wert& wert) {
    return abgleich::abgleich_eintrag_anwenden(c(), key, wert);
  }

  test::TempDir dir_;
  std::unique_ptr<db::Connection> db_;
};

// A refused entry still returns success, so the return value cannot show the refusal. The test
// therefore compares the stored state before and after.
TEST_F(AbgleichAnwenden, KeysAndValuesThatAreRefusedChangeNothing) {
  // The bot exists so that the flag entries below fail by their own fault, such as "long" in lower
  // case or a missing flag name, and not for want of a bot. The stored secret likewise shows that
  // a refused address does not overwrite.
  c().raw().exec("INSERT INTO bot_instances (name, base_url) VALUES ('Eins', 'https://s.example/eins')");
  ASSERT_TRUE(credential_store::write_credential("vps_base_url", "https://vorher.example"));
  // Snapshots instead of fixed texts, so the check does not depend on which rows a new database
  // already holds.
  const std::string vorher_settings = eine_zeile(c(), "SELECT key, value FROM app_settings ORDER BY key");
  const std::string vorher_konten = eine_zeile(c(), "SELECT * FROM hl_accounts ORDER BY id");
  const std::string vorher_bots = eine_zeile(c(), "SELECT * FROM bot_instances ORDER BY id");

  // Most cases have an accepted counterpart in the next test. `language` is refused for a number
  // or null but taken as "en"; `theme` is refused even as a proper string and as a tombstone, so
  // there the key decides. The address is refused as plain http to a remote host, and the key
  // names for a dot, a space or an empty account part.
  const std::vector<std::pair<std::string, abgleich::Wert>> faelle = {
      {"fremd:x", Json("y")},
      {"einstellung:theme", Json("dark")},
      {"einstellung:language", Json(5)},
      {"einstellung:language", Json(nullptr)},
      {"einstellung:theme", std::nullopt},
      {"geheimnis:vps_base_url", Json("http://203.0.113.5:8080")},
      {"geheimnis:vps_base_url", Json(nullptr)},
      {"geheimnis:hl_private_key__a.b", Json("0x1")},
      {"geheimnis:hl_private_key__a b", Json("0x1")},
      {"geheimnis:hl_private_key__", Json("0x1")},
      {"geheimnis:theme_secret", Json("x")},
      {"konto:neu", Json("kein Objekt")},
      {"konto:neu", Json(nullptr)},
      {"bot:x", Json{{"name", "Zahl"}, {"base_url", 5}}},
      {"bot:x", Json{{"name", "Fern"}, {"base_url", "http://203.0.113.9/bot"}}},
      {"bot:x", Json(nullptr)},
      {"merker:https://s.example/eins|long", Json("1")},
      {"merker:https://s.example/unbekannt|LONG", Json("1")},
      {"merker:https://s.example/eins", Json("1")},
      {"merker:https://s.example/eins|LONG", Json(nullptr)},
      {"merker:https://s.example/eins|LONG", Json(1)},
      {"analyse:abc", Json("kein Objekt")},
      {"analyse:abc", Json(nullptr)},
  };
  // The loop goes on after a failure, and the key in the message tells which case it was.
  for (const auto& [key, wert] : faelle) EXPECT_TRUE(anwenden(key, wert)) << key;

  EXPECT_EQ(eine_zeile(c(), "SELECT key, value FROM app_settings ORDER BY key"), vorher_settings);
  EXPECT_EQ(eine_zeile(c(), "SELECT * FROM hl_accounts ORDER BY id"), vorher_konten);
  EXPECT_EQ(eine_zeile(c(), "SELECT * FROM bot_instances ORDER BY id"), vorher_bots);
  EXPECT_EQ(eine_zeile(c(), "SELECT COUNT(*) FROM scan_archiv"), "0");
  EXPECT_EQ(geheimnis("vps_base_url"), "https://vorher.example");
  for (const char* key : {"hl_private_key__a.b", "hl_private_key__a b", "hl_private_key__", "theme_secret"})
    EXPECT_EQ(geheimnis(key), std::nullopt) << key;

  // These two are errors and not silent refusals: a key without a colon has no kind, and an
  // account object without `id` cannot be assigned to a row.
  EXPECT_EQ(anwenden("ohneart", Json("x")).error(), "Eintrag ohne Art");
  EXPECT_EQ(anwenden("konto:x", Json{{"name", "Ohne"}}).error(), "hl_accounts: id fehlt");
}

// Takes each kind of entry through writing and then deletion, except analyses, which have a test
// of their own.
TEST_F(AbgleichAnwenden, ValuesAreWrittenAndTombstonesDelete) {
  ASSERT_TRUE(anwenden("einstellung:language", Json("en")));
  // "-" stands for a setting that is not there, which keeps it apart from one stored as an empty
  // string.
  EXPECT_EQ(config::read_setting(c(), "language")->value_or("-"), "en");
  ASSERT_TRUE(anwenden("einstellung:language", std::nullopt));
  EXPECT_EQ(config::read_setting(c(), "language")->value_or("-"), "-");

  ASSERT_TRUE(anwenden("geheimnis:vps_base_url", Json("https://s.example")));
  EXPECT_EQ(geheimnis("vps_base_url"), "https://s.example");
  // The spaces must survive: a secret is stored exactly as it came, without trimming.
  ASSERT_TRUE(anwenden("geheimnis:hl_private_key__main", Json("  0x ab  ")));
  EXPECT_EQ(geheimnis("hl_private_key__main"), "  0x ab  ");
  // Account parts may hold upper case, digits, hyphens and underscores.
  ASSERT_TRUE(anwenden("geheimnis:bx_api_key__Konto-2_b", Json("k")));
  EXPECT_EQ(geheimnis("bx_api_key__Konto-2_b"), "k");
  ASSERT_TRUE(anwenden("geheimnis:hl_private_key__main", std::nullopt));
  EXPECT_EQ(geheimnis("hl_private_key__main"), std::nullopt);

  // An account with a member the table lacks; a later update keeps the
  // columns the object does not carry.
  ASSERT_TRUE(anwenden("konto:zweit", Json{{"id", "zweit"}, {"name", "Zweit"}, {"farbe", "rot"}, {"testnet", true}}));
  // Sets a column that the next object does not carry, to show that the update leaves it alone.
  c().raw().exec("UPDATE hl_accounts SET api_valid_until = '2027-01-01' WHERE id = 'zweit'");
  // Expected afterwards: name and sort_order from this object, the date from the local UPDATE, and
  // testnet still 1 from the first object's `true`.
  ASSERT_TRUE(anwenden("konto:zweit", Json{{"id", "zweit"}, {"name", "Neu"}, {"sort_order", 4}}));
  EXPECT_EQ(eine_zeile(c(), "SELECT name, sort_order, api_valid_until, testnet FROM hl_accounts WHERE id = 'zweit'"),
            "Neu|4|2027-01-01|1");
  ASSERT_TRUE(anwenden("konto:zweit", std::nullopt));
  EXPECT_EQ(eine_zeile(c(), "SELECT COUNT(*) FROM hl_accounts WHERE id = 'zweit'"), "0");

  // A bot taken over gets a local id of its own; its flags follow under it.
  c().raw().exec("INSERT INTO bot_instances (name, base_url) VALUES ('Eigen', 'https://s.example/eigen')");
  // The local bot already has id 1, so this one must become 2. Entries name a bot by its address
  // because ids differ between computers.
  ASSERT_TRUE(anwenden("bot:https://s.example/b",
                       Json{{"name", "B"}, {"base_url", "https://s.example/b"}, {"symbol", "ETH"}}));
  const std::string id = eine_zeile(c(), "SELECT id FROM bot_instances WHERE base_url = 'https://s.example/b'");
  EXPECT_EQ(id, "2");
  EXPECT_EQ(abgleich::bot_id_zur_adresse(c(), "https://s.example/b").value(), std::stoll(id));
  // The address in the key is translated to the local id, and the flag picks the setting: LONG
  // goes to "alarm_2_LONG", gestartet to "bot_2_gestartet".
  ASSERT_TRUE(anwenden("merker:https://s.example/b|LONG", Json("1")));
  ASSERT_TRUE(anwenden("merker:https://s.example/b|gestartet", Json("true")));
  EXPECT_EQ(config::read_setting(c(), "alarm_" + id + "_LONG")->value_or("-"), "1");
  EXPECT_EQ(config::read_setting(c(), "bot_" + id + "_gestartet")->value_or("-"), "true");
  ASSERT_TRUE(anwenden("merker:https://s.example/b|LONG", std::nullopt));
  EXPECT_EQ(config::read_setting(c(), "alarm_" + id + "_LONG")->value_or("-"), "-");
  ASSERT_TRUE(anwenden("bot:https://s.example/b", std::nullopt));
  EXPECT_EQ(eine_zeile(c(), "SELECT COUNT(*) FROM bot_instances WHERE base_url = 'https://s.example/b'"), "0");
  // With the row gone the address no longer resolves to an id.
  EXPECT_FALSE(abgleich::bot_id_zur_adresse(c(), "https://s.example/b"));
}

// An analysis is identified by its name and time, and a row once stored is not changed by a later
// entry.
TEST_F(AbgleichAnwenden, AnalysesAreInsertedOnceAndTombstonesRemoveDuplicates) {
  // Each member tests one conversion: `id` must not be taken over, `trades` is 2^64 - 1 and too
  // large for a signed 64-bit column value, `symbol` and `von` are not scalars, and `fremd` has no
  // column.
  const Json analyse = {{"id", 7},
                        {"name", "Lauf"},
                        {"trades", Json::parse("18446744073709551615")},
                        {"rendite", 1.5},
                        {"symbol", Json::array({1, "a"})},
                        {"von", Json{{"x", true}}},
                        {"fremd", 1},
                        {"paket", "AP8Q"},
                        {"gespeichert_am", "2026-02-03 04:05:06"}};
  const std::string key = "analyse:" + abgleich::analyse_schluessel("Lauf", "2026-02-03 04:05:06");
  ASSERT_TRUE(anwenden(key, analyse));
  // Too large for an integer, the number is stored as a real and loses its last digits.
  EXPECT_EQ(typ_und_wert(c(), "trades", "name = 'Lauf'"), "real|1.84467440737096e+19");
  // Array and object are stored as compact JSON text. The final 1 is the result of `id <> 7`: the
  // row got a local id.
  EXPECT_EQ(eine_zeile(c(), "SELECT symbol, von, paket, id <> 7 FROM scan_archiv"), R"([1,"a"]|{"x":true}|AP8Q|1)");
  // Same name and time, other members: never updated.
  Json anders = analyse;
  anders["paket"] = "anders";
  ASSERT_TRUE(anwenden(key, anders));
  EXPECT_EQ(eine_zeile(c(), "SELECT COUNT(*), paket FROM scan_archiv"), "1|AP8Q");
  EXPECT_EQ(abgleich::json_zu_sql_wert(Json(true)), abgleich::SqlWert(std::int64_t{1}));
  // Written as a subtraction because 9223372036854775808 does not fit a signed long long, so the
  // lowest value has no literal of its own.
  EXPECT_EQ(abgleich::json_zu_sql_wert(Json(-9223372036854775807LL - 1)),
            abgleich::SqlWert(std::int64_t{-9223372036854775807LL - 1}));
  EXPECT_EQ(abgleich::json_zu_sql_wert(Json::parse("9223372036854775807")),
            abgleich::SqlWert(std::int64_t{9223372036854775807LL}));
  // One above the largest signed 64-bit integer, which the line before still expects as an
  // integer; from here on the value becomes a double.
  EXPECT_EQ(abgleich::json_zu_sql_wert(Json::parse("9223372036854775808")), abgleich::SqlWert(9223372036854775808.0));

  // A duplicate written locally; the tombstone removes both, leaves others.
  c().raw().exec("INSERT INTO scan_archiv (name, paket, gespeichert_am) VALUES ('Lauf', 'b', '2026-02-03 04:05:06')");
  // Same time but another name: it must survive, so the tombstone may not match on the time alone.
  c().raw().exec("INSERT INTO scan_archiv (name, paket, gespeichert_am) VALUES ('Anders', 'c', '2026-02-03 04:05:06')");
  c().raw().exec("INSERT INTO scan_archiv (name, paket, gespeichert_am) VALUES ('Ohne', 'd', NULL)");
  ASSERT_TRUE(anwenden(key, std::nullopt));
  // A row whose time is NULL is found by the key made with an empty time.
  ASSERT_TRUE(anwenden("analyse:" + abgleich::analyse_schluessel("Ohne", ""), std::nullopt));
  EXPECT_EQ(eine_zeile(c(), "SELECT name FROM scan_archiv"), "Anders");
}

// Four entries, two of which fail in different ways: konto:b is written but then rejected by the
// hook, konto:c is rejected by the database. Both must vanish without taking the others along.
TEST_F(AbgleichAnwenden, TheBatchIsOneTransactionAndAFailedEntryIsUndone) {
  const auto konto = [](const std::string& id) {
    return abgleich::Eintrag{1, Json{{"id", id}, {"name", "K " + id}}};
  };
  std::vector<std::pair<std::string, abgleich::Eintrag>> eintraege = {
      {"konto:a", konto("a")},
      {"konto:b", konto("b")},
      {"konto:c", abgleich::Eintrag{1, Json{{"id", "c"}, {"name", nullptr}}}},  // NOT NULL
      {"konto:d", konto("d")},
  };
  // A second connection to the same file sees committed data alone, which makes it a witness for
  // the open transaction.
  SQLite::Database zweite(c().raw().getFilename(), SQLite::OPEN_READONLY);
  std::vector<std::string> fehler, gesehen;
  const auto ok = abgleich::abgleich_uebernehmen(
      c(), eintraege, [&](const std::string& key, const std::string& text) { fehler.push_back(key + ": " + text); },
      [&](const std::string& key, const abgleich::Eintrag&) -> std::expected<void, std::string> {
        // Nothing is visible to another connection before the commit.
        SQLite::Statement s(zweite, "SELECT COUNT(*) FROM hl_accounts WHERE id IN ('a', 'b', 'd')");
        // The statement is created anew in each call, so its read ends with the call; a read left
        // open could get in the way of the commit.
        s.executeStep();
        gesehen.push_back(s.getColumn(0).getString());
        // The row of konto:b is already written at this point, so the hook's error has to undo it
        // through the savepoint.
        if (key == "konto:b") return std::unexpected(std::string("nicht vermerkt"));
        return {};
      });
  ASSERT_TRUE(ok) << ok.error();
  // Three calls for four entries: the hook does not run for konto:c, whose write failed. Each
  // count is 0 because the rows before it are not yet committed.
  EXPECT_EQ(gesehen, (std::vector<std::string>{"0", "0", "0"}));
  ASSERT_EQ(fehler.size(), 2u);
  EXPECT_EQ(fehler[0], "konto:b: nicht vermerkt");
  EXPECT_EQ(fehler[1], "konto:c: NOT NULL constraint failed: hl_accounts.name");
  // konto:d comes after both failures and is still stored, so a failed entry does not end the
  // batch.
  EXPECT_EQ(eine_zeile(c(), "SELECT id FROM hl_accounts WHERE id IN ('a', 'b', 'c', 'd') ORDER BY id"), "a;d");
  // SQLite reports autocommit while no transaction is open, so this shows that the batch closed
  // its own.
  EXPECT_TRUE(c().raw().getHandle() && sqlite3_get_autocommit(c().raw().getHandle()));
}

// The same promise without the hook, with failures in two tables and a repeated analysis between
// them.
TEST_F(AbgleichAnwenden, WithoutAnAfterHookAFailingEntryStillHasNoEffect) {
  const Json analyse = {{"name", "Lauf"}, {"paket", "p"}, {"gespeichert_am", "2026-02-03 04:05:06"}};
  // The analysis keys here are not made from name and time. The row is still inserted and the
  // repeat recognised, so on insertion the object's own members count.
  std::vector<std::pair<std::string, abgleich::Eintrag>> eintraege = {
      {"konto:a", abgleich::Eintrag{1, Json{{"id", "a"}, {"name", "K a"}}}},
      {"konto:c", abgleich::Eintrag{1, Json{{"id", "c"}, {"name", nullptr}}}},  // NOT NULL
      {"analyse:x", abgleich::Eintrag{1, analyse}},
      {"analyse:y", abgleich::Eintrag{1, Json{{"name", "Kaputt"}, {"paket", nullptr}}}},  // paket NOT NULL
      {"analyse:x", abgleich::Eintrag{1, analyse}},  // the same row again stays one row
      {"konto:d", abgleich::Eintrag{1, Json{{"id", "d"}, {"name", "K d"}}}},
  };
  std::vector<std::string> fehler;
  const auto ok = abgleich::abgleich_uebernehmen(
      c(), eintraege, [&](const std::string& key, const std::string& text) { fehler.push_back(key + ": " + text); });
  // The batch as a whole succeeds although two entries fail; those are reported through the
  // callback, in the order of the list.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fehler, (std::vector<std::string>{"konto:c: NOT NULL constraint failed: hl_accounts.name",
                                              "analyse:y: NOT NULL constraint failed: scan_archiv.paket"}));
  EXPECT_EQ(eine_zeile(c(), "SELECT id FROM hl_accounts WHERE id IN ('a', 'c', 'd') ORDER BY id"), "a;d");
  // One "Lauf" for two entries, and the repeat is not reported as an error.
  EXPECT_EQ(eine_zeile(c(), "SELECT name FROM scan_archiv ORDER BY name"), "Lauf");
  EXPECT_TRUE(sqlite3_get_autocommit(c().raw().getHandle()));
}

}  // namespace
}  // namespace korvex
