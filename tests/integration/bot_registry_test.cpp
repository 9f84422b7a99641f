// The bot registry against a SQLite file, the real keyring and a fake bot:
// the commands through the real dispatch path, with their edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/bot_registry/bot_registry.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/bot_fleet_app.hpp"

namespace korvex::bot_registry {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Verhalten = test::FakeBot::Verhalten;

// Calls the registry's commands by name with JSON arguments and compares the answers, the stored
// rows, the activity entries and the requests that reached the fake bot. Rows come either from
// add_bot, which needs a fake that answers its probe, or from plain SQL where a test wants
// contents the commands would not write. The fixture's helpers report a failed call and go on with
// an empty value. A test that poisons the database lock does so as its last step. The address
// clean-up is also tested alone, without the fixture.
class BotRegistry : public test::BotFleetApp {
 protected:
  // Uses EXPECT because ASSERT works only in functions that return nothing. After a failed call
  // the test goes on with a null value.
  Json add(const std::string& name, const std::string& url) {
    const auto answer = call("add_bot", {{"name", name}, {"baseUrl", url}});
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? Json::parse(answer.json) : Json();
  }
  std::vector<Json> configs() {
    const auto answer = call("get_bot_configs");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? Json::parse(answer.json).get<std::vector<Json>>() : std::vector<Json>{};
  }
};

TEST_F(BotRegistry, AddBotStoresTheCleanedAddressAndAnswersTheRow) {
  // The no-break space after the name counts as white space too, and the address loses its spaces,
  // its tab and the slash.
  const auto answer = call("add_bot", {{"name", "  Erster \u00a0"}, {"baseUrl", "  " + fleet->base_url() + "/ \t"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // Parsed with the ordered type, since the plain one sorts keys by name and would hide their real
  // order.
  const auto row = OrderedJson::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, _] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "base_url", "symbol", "sort_order", "active", "account_id",
                                            "signal_symbol", "signal_timeframe"}));
  EXPECT_EQ(row["name"], "Erster");
  EXPECT_EQ(row["base_url"], fleet->base_url());
  EXPECT_EQ(row["symbol"], nullptr);
  EXPECT_EQ(row["sort_order"], 0);
  EXPECT_EQ(row["active"], true);
  // Both sides become the plain type, so only the contents are compared: the answer to add_bot
  // must equal the row the listing reads back.
  EXPECT_EQ(Json(row), Json(configs().at(0)));
  EXPECT_EQ(bot_activity(), (std::vector<std::pair<std::string, Json>>{{"bot_added", {{"name", "Erster"}}}}));
  // The probe carried the password to the cleaned address.
  EXPECT_EQ(fleet->service().requests().back().target, "/bot-a/status");
}

TEST_F(BotRegistry, EdgeList) {
  // Names: the upper-cased last segment, the reply's symbol as it stands.
  const auto trend = fleet->add_slug("trend-1");
  const auto coin = fleet->add_slug("coin");
  // The leading space must survive: the symbol is stored as the bot sent it, and also becomes the
  // name when none was given.
  fleet->set_status("coin", R"({"symbol":" btc"})");
  // Upper-casing makes this one letter longer, "STRASSE", so it needs more than a byte-by-byte
  // conversion.
  const auto plain = fleet->add_slug("straße");

  struct AddCase {
    std::string name, url;
    std::string stored_name;
    Json symbol;
    std::int64_t sort_order;
  };
  // A name of white space counts as missing. With a symbol in the status reply that becomes the
  // name, otherwise the last address segment does. Each new bot goes to the end, so the positions
  // run 0, 1, 2.
  const std::vector<AddCase> adds = {
      {"", trend, "TREND-1", nullptr, 0},
      {" \t ", coin + "//", " btc", " btc", 1},
      {"", plain, "STRASSE", nullptr, 2},
  };
  // Ids in the order of adding; the reorder and the steps below refer to the bots through them.
  std::vector<std::int64_t> ids;
  for (const auto& c : adds) {
    SCOPED_TRACE(c.url);
    const auto row = add(c.name, c.url);
    EXPECT_EQ(row["name"], c.stored_name);
    EXPECT_EQ(row["symbol"], c.symbol);
    EXPECT_EQ(row["sort_order"], c.sort_order);
    ids.push_back(row["id"].get<std::int64_t>());
  }

  // The same address again: refused after a successful probe.
  const auto probes = fleet->service().hits("/trend-1/status");
  auto again = call("add_bot", {{"name", "Zweit"}, {"baseUrl", trend + "/"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error(), "dieser Bot ist bereits eingetragen");
  EXPECT_EQ(fleet->service().hits("/trend-1/status"), probes + 1);

  // (A failed insert leaves the cached statement fit for the next one.)
  // Reorder: positions 0..n-1, unknown ids change nothing; the next bot gets n.
  exec("UPDATE bot_instances SET sort_order = 40 WHERE id = " + std::to_string(ids[0]));
  // The unknown id 999 still uses up position 1, which leaves a gap between the first and second
  // bot.
  auto reordered = call("reorder_bots", {{"ids", {ids[2], 999, ids[0], ids[1]}}});
  ASSERT_TRUE(reordered.ok) << reordered.json;
  EXPECT_EQ(reordered.json, "null");
  std::vector<std::int64_t> order;
  for (const auto& row : configs()) order.push_back(row["id"].get<std::int64_t>());
  EXPECT_EQ(order, (std::vector<std::int64_t>{ids[2], ids[0], ids[1]}));  // positions 0, 2, 3
  // Without the unknown id the positions close up to 0, 1, 2, so the next bot gets 3.
  reordered = call("reorder_bots", {{"ids", {ids[2], ids[0], ids[1]}}});
  ASSERT_TRUE(reordered.ok);
  const auto fourth = add("Vierter", fleet->add_slug("vier"));
  EXPECT_EQ(fourth["sort_order"], 3);

  // Rename, toggle, remove.
  struct Step {
    std::string command;
    Json args;
    std::string error;  // empty: answers null
  };
  const std::string gone = std::to_string(ids[1]);
  // The order matters: the second bot is removed in the middle, and the two steps after it must
  // find it gone. The name made of spaces and an ideographic space is empty after trimming.
  const std::vector<Step> steps = {
      {"rename_bot", {{"id", ids[0]}, {"name", "  Neu  "}}, ""},
      {"rename_bot", {{"id", ids[0]}, {"name", " \u3000 "}}, "Name fehlt"},
      {"rename_bot", {{"id", 999}, {"name", "x"}}, "Bot nicht gefunden"},
      {"toggle_bot", {{"id", ids[0]}, {"active", false}}, ""},
      {"toggle_bot", {{"id", 999}, {"active", true}}, "Bot nicht gefunden"},
      {"remove_bot", {{"id", ids[1]}}, ""},
      {"toggle_bot", {{"id", ids[1]}, {"active", true}}, "Bot nicht gefunden"},
      {"remove_bot", {{"id", ids[1]}}, "Bot nicht gefunden"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command + " " + s.args.dump());
    const auto answer = call(s.command, s.args);
    EXPECT_EQ(answer.ok, s.error.empty()) << answer.json;
    if (s.error.empty()) EXPECT_EQ(answer.json, "null");
    else EXPECT_EQ(answer.error(), s.error);
  }
  const auto rows = configs();
  // Four bots were added and one removed. The renamed one stands second, as the last reorder left
  // it.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["name"], "Neu");
  EXPECT_EQ(rows[1]["active"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances WHERE id = " + gone), 0);
  // The removal is still the newest entry, so the two refused commands after it logged nothing.
  // The name is the stored one with its leading space.
  EXPECT_EQ(bot_activity().back(), (std::pair<std::string, Json>{"bot_removed", {{"name", " btc"}}}));
}

TEST_F(BotRegistry, FailedProbeStoresNothingButAFirstContactPin) {
  const auto other = maker.self_signed("fremd");
  // Has its own certificate and another password, so the connection succeeds and only the password
  // is refused.
  test::FakeBot stranger("fremd", "ein-anderes-passwort", other.files);
  const auto pin_key = *vps_client::tls_pin_key(stranger.base_url());

  struct Refusal {
    std::string url;
    std::string error;
  };
  // The first address is empty once spaces and slashes are gone, so it counts as missing and not
  // as a wrong scheme. The last one is the only case here that reaches a bot.
  const std::vector<Refusal> refusals = {
      {" /// ", "keine Adresse angegeben"},
      {"", "keine Adresse angegeben"},
      {"http://192.0.2.1/bot", "Die Adresse muss mit https:// beginnen."},
      {"ftp://127.0.0.1/bot", "Die Adresse muss mit https:// beginnen."},
      {stranger.base_url(), "Bot antwortet mit 401 Unauthorized"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.url);
    const auto answer = call("add_bot", {{"name", "X"}, {"baseUrl", r.url}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), r.error);
  }
  // Now the known bot fails on the connection itself, which gives a different text from a refusal
  // over HTTP.
  fleet->switch_slug("bot-a", Verhalten::close);
  auto answer = call("add_bot", {{"name", "X"}, {"baseUrl", fleet->base_url()}});
  EXPECT_TRUE(answer.error().starts_with("Bot nicht erreichbar: ")) << answer.error();

  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances"), 0);
  EXPECT_TRUE(bot_activity().empty());
  // The first contact's pin is kept: the refusal came over HTTP.
  EXPECT_EQ(credential_store::read_credential(pin_key).value_or(std::nullopt), other.sha256);
}

TEST_F(BotRegistry, EventLimitsAndIds) {
  exec("INSERT INTO bot_instances (name, base_url) VALUES ('Sieben', 'https://h/7')");
  // Makes 250 events for bot 7: even numbers are online without details, odd ones offline with
  // "weg" and the number. All share one time, so only the id can put them in order.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
       "INSERT INTO bot_events (bot_id, event_type, details, created_at) "
       "SELECT '7', CASE i % 2 WHEN 0 THEN 'online' ELSE 'offline' END, "
       "CASE i % 2 WHEN 0 THEN NULL ELSE 'weg ' || i END, '2026-12-16 10:00:00' FROM n");
  // The bot id goes in as a number here, unlike the text above, and the event gets id 251.
  exec("INSERT INTO bot_events (bot_id, event_type, details, created_at) VALUES (7, 'online', NULL, 'x')");

  struct LimitCase {
    Json limit;  // absent when discarded
    std::size_t rows;
  };
  // A missing or null limit means 10. Other values are pulled into the range 1 to 200: 0 gives 1
  // and 1000 gives 200. The largest unsigned 32-bit number is still accepted.
  const std::vector<LimitCase> cases = {{Json::value_t::discarded, 10}, {nullptr, 10}, {0, 1},  {1, 1},
                                        {199, 199},                   {200, 200},    {1000, 200}, {4294967295u, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    Json args = {{"botId", "7"}};
    // The discarded value is only a marker for this table; the argument is left out then, which is
    // not the same as sending null.
    if (!c.limit.is_discarded()) args["limit"] = c.limit;
    const auto answer = call("get_bot_events", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto events = OrderedJson::parse(answer.json);
    EXPECT_EQ(events.size(), c.rows);
    EXPECT_EQ(events[0]["id"], 251);  // newest first; bot_id 7 stored as text 7 counts too
  }
  const auto newest = OrderedJson::parse(call("get_bot_events", {{"botId", "7"}, {"limit", 2}}).json);
  EXPECT_EQ(newest[1].dump(),
            R"({"id":250,"bot_id":"7","event_type":"online","details":null,"created_at":"2026-12-16 10:00:00"})");
  // A bot without events gives an empty list, not an error.
  EXPECT_EQ(OrderedJson::parse(call("get_bot_events", {{"botId", "8"}}).json), OrderedJson::array());

  // The id must arrive as text; the number 7 is refused and not converted.
  const auto numeric = call("get_bot_events", {{"botId", 7}});
  EXPECT_FALSE(numeric.ok);
  EXPECT_NE(numeric.error().find("expected a string"), std::string::npos) << numeric.error();
  // A negative limit is refused instead of being raised to 1 as zero is.
  EXPECT_FALSE(call("get_bot_events", {{"botId", "7"}, {"limit", -1}}).ok);
}

TEST_F(BotRegistry, RowsOfTheWrongKind) {
  // Only the value 1 counts as active: the 2 stored here reads as false, and the bot is missing
  // from the list of active ones.
  exec("INSERT INTO bot_instances (name, base_url, active) VALUES ('Zwei', 'https://h/2', 2)");
  exec("INSERT INTO bot_instances (name, base_url, sort_order) VALUES ('Eins', 'https://h/1', 5)");
  {
    // The block gives the database lock back before the next command needs it.
    auto db = state().db.lock();
    auto all = list_bots(**db, false);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_FALSE(all->at(0).active);
    auto active = list_bots(**db, true);
    ASSERT_TRUE(active);
    ASSERT_EQ(active->size(), 1u);
    EXPECT_EQ(active->at(0).name, "Eins");
  }

  // A removal whose name cannot be read: entry with the id text; events gone.
  exec("UPDATE bot_instances SET name = x'4142' WHERE base_url = 'https://h/2'");
  exec("INSERT INTO bot_events (bot_id, event_type, details, created_at) VALUES ('1', 'offline', 'x', 'y')");
  auto listed = call("get_bot_configs");
  EXPECT_FALSE(listed.ok);
  EXPECT_EQ(listed.error(), "Bot-Eintrag nicht lesbar: Spalte name ist kein Text");
  // The removal must work although the listing fails on this row, or a damaged entry could never
  // be deleted.
  auto removed = call("remove_bot", {{"id", 1}});
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_EQ(bot_activity().back(), (std::pair<std::string, Json>{"bot_removed", {{"name", "1"}}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_events"), 0);

  // NULL where the record needs a value fails the read with our text.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"UPDATE bot_instances SET sort_order = NULL", "Bot-Eintrag nicht lesbar: Spalte sort_order ist keine ganze Zahl"},
      {"UPDATE bot_instances SET sort_order = 0, active = NULL",
       "Bot-Eintrag nicht lesbar: Spalte active ist keine ganze Zahl"},
      {"UPDATE bot_instances SET active = 1, symbol = x'35'", "Bot-Eintrag nicht lesbar: Spalte symbol ist kein Text"},
  };
  for (const auto& [sql, error] : broken) {
    exec(sql);
    listed = call("get_bot_configs");
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.error(), error);
  }
  // The same check for events: the time is a blob here, and the error names its column.
  exec("INSERT INTO bot_events (bot_id, event_type, details, created_at) VALUES ('3', 'online', NULL, x'00')");
  const auto events = call("get_bot_events", {{"botId", "3"}});
  EXPECT_FALSE(events.ok);
  EXPECT_EQ(events.error(), "Bot-Ereignis nicht lesbar: Spalte created_at ist kein Text");

  // Kept for the end, as the two commands after it are meant to fail on the lock.
  test::poison_db_lock(state());
  for (const auto& command : {"get_bot_configs", "remove_bot"}) {
    const auto answer = call(command, {{"id", 2}});
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  }
}

TEST(TrimTrailingSlashes, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" https://h/a/ ", "https://h/a"}, {"https://h/a//", "https://h/a"}, {"///", ""},
      {"\u2003https://h/a\u3000", "https://h/a"}, {"https://h/ a /", "https://h/ a "}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_trailing_slashes(in), out) << in;
}

}  // namespace
}  // namespace korvex::bot_registry
