// The small routines around the Hyperliquid info request.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "modules/hyperliquid/info_request.hpp"
#include "modules/hyperliquid/replies.hpp"

namespace korvex::hyperliquid {
namespace {

// Checks the helpers that shape an info request and read its reply, each with a table run through
// one loop. Bodies and replies are written as JSON text, parsed here and handed to the function
// under test. The reply tables expect leniency: a member that is missing or of the wrong type
// yields 0, false or no value instead of an exception.
Json parse(const char* text) { return Json::parse(text); }

TEST(WithDex, Table) {
  struct Case {
    const char* body;
    std::string dex;
    std::string wire;
  };
  // The dumps are compared as text, so the member order counts too: a new dex goes to the end, and
  // an empty dex leaves the body alone, even one that already names "alt".
  const std::vector<Case> cases = {
      {R"({"type":"meta"})", "", R"({"type":"meta"})"},
      {R"({"type":"meta"})", "xyz", R"({"type":"meta","dex":"xyz"})"},
      {R"({"type":"clearinghouseState","user":"0xabc"})", "flx", R"({"type":"clearinghouseState","user":"0xabc","dex":"flx"})"},
      // an existing dex is replaced in its place
      {R"({"dex":"alt","type":"meta"})", "xyz", R"({"dex":"xyz","type":"meta"})"},
      {R"({"type":"meta","dex":"alt"})", "", R"({"type":"meta","dex":"alt"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_dex(parse(c.body), c.dex).dump(), c.wire) << c.body << " + " << c.dex;
}

TEST(ParseUniverse, Table) {
  // Entries with a numeric or absent name come first and must be passed over without ending the
  // search. BTC is listed twice with different leverage, so the result shows which one was taken.
  const Json meta = parse(R"({"universe":[
      {"name":5,"maxLeverage":1},
      {"maxLeverage":2},
      {"name":"BTC","maxLeverage":40,"szDecimals":5},
      {"name":"BTC","maxLeverage":7},
      {"name":"ETH","maxLeverage":40.0,"isDelisted":true},
      {"name":"SOL","maxLeverage":-1,"isDelisted":"ja"},
      {"name":"ISO","maxLeverage":"10","onlyIsolated":false,"marginMode":"strictIsolated"},
      {"name":"NOX","onlyIsolated":true,"marginMode":"normal"},
      {"name":"NCR","marginMode":"noCross"},
      {"name":"TXT","onlyIsolated":"true","marginMode":"cross"},
      {"name":"BIG","maxLeverage":4294967296},
      {"name":"xyz:TSLA","maxLeverage":10},
      {"name":" PAD "}
  ]})");
  struct Case {
    std::string coin;
    std::optional<UniverseEntry> entry;
  };
  // Leverage counts only as an integer that is not negative and fits: -1, "10" and 4294967296 (2
  // to the power of 32) all give 0. Isolated-only follows from either member: ISO has onlyIsolated
  // false but a strictIsolated margin mode, NOX has the flag with a normal mode. The flags must be
  // real booleans, so "ja" and "true" count as false.
  const std::vector<Case> cases = {
      {"BTC", UniverseEntry{"BTC", 40, false, false}},  // the first match wins
      {"  BTC\t", UniverseEntry{"BTC", 40, false, false}},
      {"\u00a0BTC\u3000", UniverseEntry{"BTC", 40, false, false}},   // no-break and ideographic space
      {"\u2009xyz:TSLA\u2028", UniverseEntry{"xyz:TSLA", 10, false, false}},  // thin space, line separator
      {"BTC\u200b", std::nullopt},  // a zero-width space is no white space
      {"btc", std::nullopt},
      {"ETH", UniverseEntry{"ETH", 0, true, false}},  // 40.0 is no integer
      {"SOL", UniverseEntry{"SOL", 0, false, false}},
      {"ISO", UniverseEntry{"ISO", 0, false, true}},
      {"NOX", UniverseEntry{"NOX", 0, false, true}},
      {"NCR", UniverseEntry{"NCR", 0, false, true}},
      {"TXT", UniverseEntry{"TXT", 0, false, false}},
      {"BIG", UniverseEntry{"BIG", 0, false, false}},
      {"xyz:TSLA", UniverseEntry{"xyz:TSLA", 10, false, false}},
      {"PAD", std::nullopt},  // the listed name is compared as it stands
      {"DOGE", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = parse_universe(meta, c.coin);
    // Ends the test on a mismatch, because the lines below read c.entry whenever an entry was
    // found.
    ASSERT_EQ(found.has_value(), c.entry.has_value()) << c.coin;
    if (!found) continue;
    EXPECT_EQ(found->name, c.entry->name) << c.coin;
    EXPECT_EQ(found->max_leverage, c.entry->max_leverage) << c.coin;
    EXPECT_EQ(found->delisted, c.entry->delisted) << c.coin;
    EXPECT_EQ(found->isolated_only, c.entry->isolated_only) << c.coin;
  }
  // A universe that is missing or no array, or a reply that is no object, means no entry.
  for (const char* reply : {R"({"universe":{}})", R"({"universe":null})", R"({})", R"([])", "null"})
    EXPECT_FALSE(parse_universe(parse(reply), "BTC")) << reply;
}

TEST(ParseAssetPositions, Table) {
  struct Case {
    const char* element;
    std::optional<AssetPosition> position;
  };
  // The mark price is derived as value divided by size: 250 / 2.5 = 100 in the first row, 50000 /
  // 0.5 = 100000 in the second. The sign of szi becomes the side and the size is kept positive, so
  // -2.5 reads Short 2.5. Return on equity turns into percent, 0.125 into 12.5. A size that is
  // zero, unreadable or as tiny as 0.0000000009 in either direction makes no position.
  const std::vector<Case> cases = {
      {R"({"type":"oneWay","position":{"coin":"ETH","szi":"-2.5","positionValue":"250","entryPx":"98.5",
          "unrealizedPnl":"-3.75","leverage":{"type":"cross","value":20},"marginUsed":"12.5",
          "liquidationPx":"140.2","returnOnEquity":"0.125"}})",
       AssetPosition{"ETH", "Short", 2.5, 98.5, 100, -3.75, 20, 12.5, 140.2, 12.5, 250}},
      {R"({"position":{"coin":"BTC","szi":0.5,"positionValue":50000,"entryPx":99000,"unrealizedPnl":500,
          "leverage":{"value":"10"},"marginUsed":5000,"liquidationPx":null,"returnOnEquity":-0.01}})",
       AssetPosition{"BTC", "Long", 0.5, 99000, 100000, 500, 10, 5000, std::nullopt, -1, 50000}},
      // missing coin, unparsable and missing numbers, liquidation of another type
      {R"({"position":{"szi":"1","positionValue":"abc","entryPx":true,"liquidationPx":"x","leverage":5}})",
       AssetPosition{"?", "Long", 1, 0, 0, 0, 0, 0, std::nullopt, 0, 0}},
      {R"({"position":{"coin":"SOL","szi":"-1","positionValue":"20","liquidationPx":7}})",
       AssetPosition{"SOL", "Short", 1, 0, 20, 0, 0, 0, 7, 0, 20}},
      {R"({"position":{"coin":"SOL","szi":"2","positionValue":"20","liquidationPx":"3.5e1"}})",
       AssetPosition{"SOL", "Long", 2, 0, 10, 0, 0, 0, 35, 0, 20}},
      {R"({"position":{"coin":"ETH","szi":"0.0"}})", std::nullopt},
      {R"({"position":{"coin":"ETH","szi":"0.0000000009"}})", std::nullopt},
      {R"({"position":{"coin":"ETH","szi":-0.0000000009}})", std::nullopt},
      {R"({"position":{"coin":"ETH","szi":"kaputt"}})", std::nullopt},
      {R"({"position":{"coin":"ETH"}})", std::nullopt},
      {R"({"position":"ETH"})", std::nullopt},
      {R"({"type":"oneWay"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = parse_asset_positions(parse(c.element));
    ASSERT_EQ(p.has_value(), c.position.has_value()) << c.element;
    if (!p) continue;
    const auto& e = *c.position;
    EXPECT_EQ(p->coin, e.coin) << c.element;
    EXPECT_EQ(p->side, e.side) << c.element;
    EXPECT_DOUBLE_EQ(p->size, e.size) << c.element;
    EXPECT_DOUBLE_EQ(p->entry_price, e.entry_price) << c.element;
    EXPECT_DOUBLE_EQ(p->mark_price, e.mark_price) << c.element;
    EXPECT_DOUBLE_EQ(p->unrealized_pnl, e.unrealized_pnl) << c.element;
    EXPECT_DOUBLE_EQ(p->leverage, e.leverage) << c.element;
    EXPECT_DOUBLE_EQ(p->margin_used, e.margin_used) << c.element;
    // Compared as optionals, so an absent liquidation price must stay nullopt and not turn into 0.
    EXPECT_EQ(p->liquidation_price, e.liquidation_price) << c.element;
    EXPECT_DOUBLE_EQ(p->return_on_equity_pct, e.return_on_equity_pct) << c.element;
    EXPECT_DOUBLE_EQ(p->position_value, e.position_value) << c.element;
  }
}

TEST(ReplyNumber, Table) {
  const Json object = parse(R"({"u":18446744073709551615,"i":-7,"f":2.5,"t":"-0.125","e":"1e3","p":"+4",
      "blank":" 1","empty":"","word":"abc","half":"1.5x","b":true,"n":null,"a":[1],"o":{"v":1}})");
  // Text counts only when all of it is a number: "1e3" and "+4" do, " 1" and "1.5x" give 0. The
  // largest unsigned 64-bit value has no exact double and is compared as the nearest one.
  const std::vector<std::pair<std::string, double>> cases = {
      {"u", 18446744073709551615.0}, {"i", -7}, {"f", 2.5},  {"t", -0.125}, {"e", 1000}, {"p", 4},
      {"blank", 0},  {"empty", 0},   {"word", 0},   {"half", 0}, {"b", 0},     {"n", 0}, {"a", 0},
      {"o", 0},      {"missing", 0},
  };
  for (const auto& [key, value] : cases) EXPECT_DOUBLE_EQ(reply_number(object, key), value) << key;
  EXPECT_DOUBLE_EQ(reply_number(parse("[1]"), "0"), 0);
}

TEST(ShortAddress, Table) {
  // The short form keeps six characters in front and four at the end, so 12 is the first length
  // that gets cut: 0x1234567890 loses just "56".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0x12ab34cd56ef78ab90cd12ef34ab56cd78ef34cd", "0x12ab…34cd"},
      {"0x123456789", "0x123456789"},    // 11 characters: unchanged
      {"0x1234567890", "0x1234…7890"},  // 12 characters
      {"", ""},
      {"äöüäöüäöüäö", "äöüäöüäöüäö"},       // 11 characters in 22 bytes
      {"äöüäöüäöüäöß", "äöüäöü…üäöß"},    // counted in characters, none split
  };
  for (const auto& [address, shortened] : cases) EXPECT_EQ(short_address(address), shortened) << address;
}

}  // namespace
}  // namespace korvex::hyperliquid
