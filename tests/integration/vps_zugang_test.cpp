// The bot server access settings against the real keyring and the signal
// profile against a real database file, through the real dispatch path.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using Json = nlohmann::json;
using Entries = std::map<std::string, std::string>;

const std::string kControl = "Steuer-12345";  // 12 characters
// Also 12 characters, the shortest length the checks accept. Dropping the first character with
// substr(1), as the table does for both constants, leaves 11, which is one too few.
const std::string kSignal = "Signal-12345";
// Umlauts take two bytes in UTF-8, so this is 12 characters in 24 bytes and the next constant 11
// characters in 22 bytes. A check that counted bytes would let both through; the rows with 11
// umlauts are there to show that characters are counted.
const std::string kUmlaute12 = "äöüÄÖÜäöüÄÖÜ";
const std::string kUmlaute11 = "äöüÄÖÜäöüÄÖ";
const std::string kKurzSteuer =
    "Das Steuer-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“).";
const std::string kKurzSignal =
    "Das Signal-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“).";
const std::string kNurHttps = "Die Adresse muss mit https:// beginnen.";
const std::string kNurAscii =
    "Das Steuer-Passwort darf nur ASCII-Zeichen enthalten (keine Umlaute) — am einfachsten über „Erzeugen“.";

class VpsZugang : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the keyring session exists by the time the
  // `app` member is constructed.
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override { clear(); }
  // Matches on the service attribute alone and therefore removes the entries of all keys at once.
  // The session is shared by the whole suite, so leftovers would leak into the next test or table
  // row; the two credential tables call this again for every row.
  static void clear() { test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }

  // Sends the command through the dispatcher and waits for its answer. The ASSERT macros need a
  // function returning void, so failures are recorded with EXPECT and a default Answer is
  // returned, which lets the calling test go on to its own checks.
  test::Answer call(const std::string& command, Json args) {
    test::Call c(command, std::move(args));
    EXPECT_TRUE(invoke_handler(app.app, c.invocation)) << command;
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(test::Answer{});
  }
  // The entries of `keys` that are stored.
  static Entries stored(const std::vector<std::string>& keys) {
    // A read has two layers: the outer one says whether the keyring could be read, the inner one
    // whether the key has an entry. A failed read fails the test, while a missing entry is left
    // out of the map, so comparing maps also checks that a key is absent.
    Entries out;
    for (const auto& key : keys) {
      auto value = credential_store::read_credential(key);
      EXPECT_TRUE(value.has_value()) << key;
      if (value && *value) out.emplace(key, **value);
    }
    return out;
  }
  std::int64_t add_bot(const std::string& name) {
    // The guard is held until the return, so the row id read at the end belongs to this insert and
    // not to one made by somebody else on the same connection.
    auto db = app.app.state()->db.lock();
    auto& insert = (*db)->cached(
        "INSERT INTO bot_instances (name, base_url, signal_symbol, signal_timeframe) VALUES (?1, ?2, 'ETHUSDT', '15')");
    insert.bind(1, name);
    insert.bind(2, "https://bot.example/" + name);
    insert.exec();
    // A statement that has run must be reset before new values can be bound to it. The signal
    // profile test adds two bots in a row, and the second call would fail on a cached statement
    // that was left finished.
    insert.reset();
    return (*db)->raw().getLastInsertRowid();
  }
  // (symbol, time frame) of the row; "NULL" for a NULL.
  std::pair<std::string, std::string> profile(std::int64_t id) {
    auto db = app.app.state()->db.lock();
    SQLite::Statement row((*db)->raw(), "SELECT signal_symbol, signal_timeframe FROM bot_instances WHERE id = ?1");
    row.bind(1, id);
    EXPECT_TRUE(row.executeStep());
    auto text = [&](int column) {
      return row.getColumn(column).isNull() ? std::string("NULL") : row.getColumn(column).getString();
    };
    return {text(0), text(1)};
  }

  test::TestApp app;
};

// The comparison after a save sees just these keys. An entry stored under another key goes
// unnoticed until that key is added here. The four pins differ in host or port from one another,
// so a pin removed by mistake shows up.
const std::vector<std::string> kKeys = {"vps_base_url", "vps_control_secret", "vps_webhook_secret",
                                        "tls_pin_bot.example_8443", "tls_pin_bot.example_9443",
                                        "tls_pin_other.example_8443", "tls_pin_bot.example_443"};

// One save: the entries in the keyring beforehand, the command's arguments, the expected error
// text and the entries expected afterwards. In the rows with an error, `after` equals `before`,
// because a refused save must change nothing.
struct SaveCase {
  std::string name;
  Entries before;
  Json args;
  std::string error;  // empty: saved
  Entries after;
};

TEST_F(VpsZugang, SaveTable) {
  const Entries old = {{"vps_base_url", "https://alt.example"}, {"vps_control_secret", "alt-steuer-passwort"}};
  const Entries pins = {{"tls_pin_bot.example_8443", "aa"},
                        {"tls_pin_bot.example_9443", "bb"},
                        {"tls_pin_other.example_8443", "cc"},
                        {"tls_pin_bot.example_443", "dd"}};
  Entries old_and_pins = old;
  old_and_pins.insert(pins.begin(), pins.end());
  // Works on a copy and overwrites keys that exist already. The insert used for old_and_pins would
  // keep the old value, so a changed vps_base_url would be lost.
  auto with = [](Entries base, const Entries& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
  };
  auto without = [](Entries base, const std::string& key) {
    base.erase(key);
    return base;
  };
  // The address loses outer blanks first and trailing slashes after that, so "  / " ends up empty
  // and gets the text for a missing address. A control password that is null, empty or blank keeps
  // the stored one and is an error if none is stored. Length is checked before the character set:
  // 11 umlauts are reported as too short, 12 as not ASCII. An https address without a port drops
  // the pin for port 443 and leaves those for 8443 and 9443.
  const std::vector<SaveCase> cases = {
      {"blanks and two trailing slashes trimmed",
       {},
       {{"baseUrl", "  https://bot.example:8443//  "}, {"controlSecret", " " + kControl + " "}, {"webhookSecret", kSignal}},
       "",
       {{"vps_base_url", "https://bot.example:8443"}, {"vps_control_secret", kControl}, {"vps_webhook_secret", kSignal}}},
      {"saving forgets only that host and port's pin",
       old_and_pins,
       {{"baseUrl", "https://bot.example:8443/"}, {"controlSecret", nullptr}, {"webhookSecret", nullptr}},
       "",
       {{"vps_base_url", "https://bot.example:8443"},
        {"vps_control_secret", "alt-steuer-passwort"},
        {"tls_pin_bot.example_9443", "bb"},
        {"tls_pin_other.example_8443", "cc"},
        {"tls_pin_bot.example_443", "dd"}}},
      {"default port pin forgotten",
       old_and_pins,
       {{"baseUrl", "https://bot.example"}, {"controlSecret", ""}, {"webhookSecret", nullptr}},
       "",
       without(with(old_and_pins, {{"vps_base_url", "https://bot.example"}}), "tls_pin_bot.example_443")},
      {"http to localhost:8000",
       {},
       {{"baseUrl", "http://localhost:8000"}, {"controlSecret", kControl}, {"webhookSecret", nullptr}},
       "",
       {{"vps_base_url", "http://localhost:8000"}, {"vps_control_secret", kControl}}},
      {"http to a public address",
       old,
       {{"baseUrl", "http://203.0.113.5:8000"}, {"controlSecret", kControl}, {"webhookSecret", nullptr}},
       kNurHttps,
       old},
      {"not a URL", old, {{"baseUrl", "bot.example"}, {"controlSecret", kControl}, {"webhookSecret", nullptr}},
       kNurHttps, old},
      {"address of blanks", old, {{"baseUrl", "  / "}, {"controlSecret", kControl}, {"webhookSecret", nullptr}},
       "Keine VPS-Adresse angegeben.", old},
      {"empty control password keeps the stored one",
       old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", "   "}, {"webhookSecret", kSignal}},
       "",
       {{"vps_base_url", "https://neu.example"},
        {"vps_control_secret", "alt-steuer-passwort"},
        {"vps_webhook_secret", kSignal}}},
      {"no control password given and none stored",
       {},
       {{"baseUrl", "https://neu.example"}, {"controlSecret", nullptr}, {"webhookSecret", kSignal}},
       "Kein Steuer-Passwort angegeben.",
       {}},
      {"control password of 11", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", kControl.substr(1)}, {"webhookSecret", nullptr}},
       kKurzSteuer, old},
      {"signal password of 11 with a valid control password", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", kControl}, {"webhookSecret", kSignal.substr(1)}},
       kKurzSignal, old},
      {"control password of 12 umlauts refused", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", kUmlaute12}, {"webhookSecret", nullptr}}, kNurAscii,
       old},
      {"control password with a tab inside refused", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", "steuer\tpasswort"}, {"webhookSecret", nullptr}},
       kNurAscii, old},
      {"control password of 11 umlauts is too short", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", kUmlaute11}, {"webhookSecret", nullptr}}, kKurzSteuer,
       old},
      {"control password with every printable ASCII character",
       {},
       {{"baseUrl", "https://neu.example"}, {"controlSecret", "a ~!\"#$%&'()*+,-./0-9:;<=>?@[\\]^_`{|}"}, {"webhookSecret", nullptr}},
       "",
       {{"vps_base_url", "https://neu.example"}, {"vps_control_secret", "a ~!\"#$%&'()*+,-./0-9:;<=>?@[\\]^_`{|}"}}},
      {"signal password of 12 umlauts (24 bytes) passes",
       old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", nullptr}, {"webhookSecret", kUmlaute12}},
       "",
       {{"vps_base_url", "https://neu.example"},
        {"vps_control_secret", "alt-steuer-passwort"},
        {"vps_webhook_secret", kUmlaute12}}},
      {"signal password of 11 umlauts", old,
       {{"baseUrl", "https://neu.example"}, {"controlSecret", nullptr}, {"webhookSecret", kUmlaute11}}, kKurzSignal,
       old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // Stops the test on a failed write, since the comparison at the end of the row means nothing
    // when the starting entries are incomplete.
    for (const auto& [k, v] : c.before) ASSERT_TRUE(credential_store::write_credential(k, v));
    const Entries& expected = c.after;
    const auto answer = call("save_vps_credentials", c.args);
    EXPECT_EQ(answer.ok, c.error.empty()) << answer.json;
    if (c.error.empty())
      EXPECT_EQ(answer.json, "null");
    else
      EXPECT_EQ(answer.error(), c.error);
    // Compared after refusals too, which shows that nothing is written until all values have
    // passed. In the row with a valid control password and a signal password of 11 characters,
    // neither the new address nor the new control password may have been stored.
    EXPECT_EQ(stored(kKeys), expected);
  }
}

// The command answers with a bare true or false, so stored values do not appear in its answer.
// True needs both an address and a control password that contain more than blanks; a tab counts as
// a blank, and the signal password is not required.
TEST_F(VpsZugang, GetTable) {
  struct Case {
    Entries stored;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{{"vps_base_url", "https://bot.example"}}, false},
      {{{"vps_control_secret", kControl}}, false},
      {{{"vps_base_url", " \t "}, {"vps_control_secret", kControl}}, false},
      {{{"vps_base_url", "https://bot.example"}, {"vps_control_secret", "   "}}, false},
      {{{"vps_base_url", "https://bot.example"}, {"vps_control_secret", kControl}}, true},
  };
  for (const auto& c : cases) {
    // Each row is identified by its stored entries as JSON, because the rows have no name.
    SCOPED_TRACE(Json(c.stored).dump());
    clear();
    for (const auto& [k, v] : c.stored) ASSERT_TRUE(credential_store::write_credential(k, v));
    const auto answer = call("get_vps_credentials", Json::object());
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, c.expected ? "true" : "false");
  }
}

TEST_F(VpsZugang, SignalProfileTable) {
  const auto id = add_bot("alpha");
  // A second bot that no call addresses. Its row is compared after every case, so an update that
  // hit more than the requested id would be noticed.
  const auto other = add_bot("beta");
  struct Case {
    std::string symbol;
    std::string timeframe;
    std::string error;  // empty: stored
    std::pair<std::string, std::string> row;
  };
  const std::string paar = "Signal-Symbol und Zeitrahmen gehören zusammen — bitte beide eintragen oder beide leeren.";
  // Both values are trimmed, but just the symbol is put in upper case: "1h" stays as typed. The
  // symbol is checked after that conversion, as the error texts quoting "BTC/USDT" and "BÄR" show.
  // It is also why "straße" passes: ß becomes SS and the result is plain ASCII, whereas Ä remains.
  // Two blank values clear the profile to NULL, while one blank value alone is refused.
  const std::vector<Case> cases = {
      {" btcusdt ", " 60 ", "", {"BTCUSDT", "60"}},
      {"ES1!", "1D", "", {"ES1!", "1D"}},
      {"btc-perp.x_1", "1h", "", {"BTC-PERP.X_1", "1h"}},
      {"straße", "60", "", {"STRASSE", "60"}},
      {"btc/usdt", "60", "„BTC/USDT“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT).", {"ETHUSDT", "15"}},
      {"bär", "60", "„BÄR“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT).", {"ETHUSDT", "15"}},
      {"BTC", "1 h", "„1 h“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60 oder 1D).", {"ETHUSDT", "15"}},
      {"BTC", "1ä", "„1ä“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60 oder 1D).", {"ETHUSDT", "15"}},
      {"BTC", "  ", paar, {"ETHUSDT", "15"}},
      {"", "60", paar, {"ETHUSDT", "15"}},
      {" ", "", "", {"NULL", "NULL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol + "|" + c.timeframe);
    {
      // Puts both rows back to a known pair, so a refused case must show ETHUSDT and 15 again,
      // whatever the case before it stored. The guard ends with this block and frees the lock,
      // which profile() takes again below.
      auto db = app.app.state()->db.lock();
      (*db)->raw().exec("UPDATE bot_instances SET signal_symbol = 'ETHUSDT', signal_timeframe = '15'");
    }
    const auto answer =
        call("set_bot_signal_profile", {{"botId", id}, {"symbol", c.symbol}, {"timeframe", c.timeframe}});
    EXPECT_EQ(answer.ok, c.error.empty()) << answer.json;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(profile(id), c.row);
    EXPECT_EQ(profile(other), std::make_pair(std::string("ETHUSDT"), std::string("15")));
  }
  // The symbol and time frame are valid here, so the unknown id is the one thing left to complain
  // about. The call after it repeats the id with an incomplete pair and gets the text about the
  // pair instead.
  auto answer = call("set_bot_signal_profile", {{"botId", 9999}, {"symbol", "BTC"}, {"timeframe", "60"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Den Bot mit der Nummer 9999 gibt es nicht.");
  // The checks come before the lookup.
  answer = call("set_bot_signal_profile", {{"botId", 9999}, {"symbol", "BTC"}, {"timeframe", ""}});
  EXPECT_EQ(answer.error(), paar);
}

}  // namespace
}  // namespace korvex
