// The Hyperliquid info request against fake main and test nets.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "fakes/hyperliquid_fake.hpp"
#include "modules/hyperliquid/info_request.hpp"
#include "modules/hyperliquid/replies.hpp"

namespace korvex::hyperliquid {
namespace {

using test::FakeHyperliquid;
using test::FakeReply;
using namespace std::chrono_literals;

// Sends requests through hyperliquid_info to two local fakes, one for each net, and checks the
// exact bytes on the wire, the parsed reply, the error texts and the time limits. The tests go
// through ask, which picks the net with its testnet flag and the hosts with an InfoTarget. A test
// scripts a reply on a fake before it asks, then reads the returned std::expected and the fake's
// request log or hit counters. GoogleTest builds a new fixture for each test, so counters and
// scripts do not carry over.
class HyperliquidInfo : public ::testing::Test {
 protected:
  FakeHyperliquid main_net{"hyperliquid"};
  FakeHyperliquid test_net{"hyperliquid_test"};
  // Members are initialised in the order they are declared, so both fakes have to stand above this
  // line: their base_url() is read here.
  InfoTarget target{main_net.base_url(), test_net.base_url()};

  // The request runs on its own thread so that a call that hangs fails the run instead of blocking
  // it. The lambda captures the parameters by reference; that holds because get() below waits for
  // the thread before they go out of scope.
  std::expected<Json, std::string> ask(Json body, bool testnet, InfoTarget where) {
    auto answer = std::async(std::launch::async, [&] { return hyperliquid_info(std::move(body), testnet, where); });
    if (answer.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      // Returning is no way out here: the destructor of a future from std::async waits for its
      // task, so a hanging request would block the return as well.
      std::abort();
    }
    return answer.get();
  }
  // Short form for both fakes with the target's own limit; without a flag the question goes to the
  // main net.
  std::expected<Json, std::string> ask(Json body, bool testnet = false) { return ask(std::move(body), testnet, target); }
};

TEST_F(HyperliquidInfo, EachNetworkIsAskedOnItsOwnHost) {
  const std::string user = "0x12ab34cd56ef78ab90cd12ef34ab56cd78ef34cd";
  // The empty dex must leave no trace: the body expected below has no "dex" key.
  const Json body = with_dex(Json{{"type", "clearinghouseState"}, {"user", user}}, "");
  for (bool testnet : {true, false}) {
    auto& asked = testnet ? test_net : main_net;
    auto& other = testnet ? main_net : test_net;
    // Counted again in each round, because in the second round the other net has already served
    // the first one.
    const auto before_other = other.total_hits();
    auto answer = ask(body, testnet);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, FakeHyperliquid::clearinghouse_reply());
    EXPECT_EQ(other.total_hits(), before_other) << "testnet " << testnet;
    const auto request = asked.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/info");
    // keys in insertion order on the wire, nothing added
    EXPECT_EQ(request.body, R"({"type":"clearinghouseState","user":")" + user + R"("})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.has_header("User-Agent"));
  }
  // One hit per net over both rounds also rules out a repeated request.
  EXPECT_EQ(main_net.hits("/info"), 1u);
  EXPECT_EQ(test_net.hits("/info"), 1u);
}

TEST_F(HyperliquidInfo, RequestFormsOfTheCallers) {
  const std::string user = "0x12ab34cd56ef78ab90cd12ef34ab56cd78ef34cd";
  struct Case {
    Json body;
    std::string wire;
  };
  // The wire text is compared as a string, so key order and number format count. The times are
  // beyond 32 bits and must still appear as plain integers, and false must not become a string or
  // 0.
  const std::vector<Case> cases = {
      {with_dex(Json{{"type", "meta"}}, "xyz"), R"({"type":"meta","dex":"xyz"})"},
      {Json{{"type", "userAbstraction"}, {"user", user}}, R"({"type":"userAbstraction","user":")" + user + "\"}"},
      {Json{{"type", "userFillsByTime"}, {"user", user}, {"startTime", 1734300000000}, {"endTime", 1734400000000},
            {"aggregateByTime", false}},
       R"({"type":"userFillsByTime","user":")" + user +
           R"(","startTime":1734300000000,"endTime":1734400000000,"aggregateByTime":false})"},
      {Json{{"type", "userFunding"}, {"user", user}, {"startTime", 1734300000000}, {"endTime", 1734400000000}},
       R"({"type":"userFunding","user":")" + user + R"(","startTime":1734300000000,"endTime":1734400000000})"},
  };
  for (const auto& c : cases) {
    auto answer = ask(c.body);
    ASSERT_TRUE(answer) << c.wire << ": " << answer.error();
    EXPECT_EQ(main_net.requests().back().body, c.wire);
  }
  // The replies read back as the callers read them.
  auto meta = ask(with_dex(Json{{"type", "meta"}}, "xyz"));
  ASSERT_TRUE(meta);
  // The coin is looked up under its full name, with the dex in front.
  auto tsla = parse_universe(*meta, "xyz:TSLA");
  ASSERT_TRUE(tsla);
  EXPECT_TRUE(tsla->isolated_only);
  auto state = ask(Json{{"type", "clearinghouseState"}, {"user", user}});
  ASSERT_TRUE(state);
  std::vector<AssetPosition> positions;
  for (const auto& element : (*state)["assetPositions"])
    if (auto p = parse_asset_positions(element)) positions.push_back(*p);
  // Elements for which the parser returns nothing are skipped above, so this count covers only the
  // readable positions.
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].side, "Short");
  // A position without a liquidation price yields an empty optional, not a zero.
  EXPECT_FALSE(positions[1].liquidation_price.has_value());
  EXPECT_EQ(*ask(Json{{"type", "userAbstraction"}, {"user", user}}), Json("default"));
}

TEST_F(HyperliquidInfo, AnswersAndErrorTexts) {
  // In UTF-8 an "ä" takes two bytes. The 300 characters are 600 bytes and the expected 200 are
  // 400, so a cut after 200 bytes would leave only 100 characters and fail the test.
  std::string umlaut_body;
  for (int i = 0; i < 300; ++i) umlaut_body += "ä";
  std::string first_200;
  for (int i = 0; i < 200; ++i) first_200 += "ä";
  // A set value means the request must succeed with it; with nullopt the error text is compared
  // instead.
  struct Case {
    std::string name;
    FakeReply reply;
    std::optional<Json> value;  // success
    std::string error;          // exact text, or its start when `prefix`
    bool prefix = false;
  };
  // The status decides before the body does: a 400 with valid JSON is still an error that quotes
  // the body. A 200 or 204 whose body is no JSON counts as unreadable, and a connection closed
  // without a reply as unreachable.
  const std::vector<Case> cases = {
      {"null", FakeHyperliquid::json_null(), Json(nullptr), ""},
      {"429", FakeHyperliquid::rate_limited(), std::nullopt, "Hyperliquid antwortet mit 429: 429 Too Many Requests"},
      {"500 empty", FakeHyperliquid::server_error(), std::nullopt, "Hyperliquid antwortet mit 500: "},
      {"300 characters", FakeReply::text(502, umlaut_body), std::nullopt, "Hyperliquid antwortet mit 502: " + first_200},
      {"short error body", FakeReply::json(R"({"error":"x"})", 400), std::nullopt,
       R"(Hyperliquid antwortet mit 400: {"error":"x"})"},
      {"html 200", FakeHyperliquid::html_page(), std::nullopt, "Antwort unlesbar: ", true},
      {"empty 200", FakeReply::json(""), std::nullopt, "Antwort unlesbar: ", true},
      {"cut-off body", FakeReply::cut_off(R"({"universe":[{"name":"BTC")"), std::nullopt, "Antwort unlesbar: ", true},
      {"closed without reply", FakeReply::closed(), std::nullopt, "Hyperliquid nicht erreichbar: ", true},
      {"204", FakeReply::text(204, ""), std::nullopt, "Antwort unlesbar: ", true},
  };
  for (const auto& c : cases) {
    main_net.script("/info", c.reply);
    auto answer = ask(Json{{"type", "meta"}});
    // This asks whether the optional is filled, not what the JSON holds: the "null" row carries a
    // JSON null and is a success.
    if (c.value) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, *c.value) << c.name;
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, so the answer is
    // dereferenced only if it really holds a value.
    ASSERT_FALSE(answer) << c.name << ": " << answer->dump();
    if (c.prefix) {
      EXPECT_TRUE(answer.error().starts_with(c.error)) << c.name << ": " << answer.error();
      // The start alone is not enough; some detail has to follow it.
      EXPECT_GT(answer.error().size(), c.error.size()) << c.name << ": the library's text follows";
    } else {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
  }
  EXPECT_EQ(test_net.total_hits(), 0u);
}

TEST_F(HyperliquidInfo, NoAnswerWithinTheLimit) {
  main_net.script("/info", FakeReply::silent());
  // A copy, so the short limit stays with this one request.
  InfoTarget quick = target;
  quick.limit = 300ms;
  auto answer = ask(Json{{"type", "meta"}}, false, quick);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Hyperliquid nicht erreichbar: ")) << answer.error();
  // A refused connection begins with the same words, so the timeout is recognised by this part of
  // the text.
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
}

TEST_F(HyperliquidInfo, RefusedPort) {
  std::string refused;
  {
    // The inner block ends the fake's life before the request, which leaves an address where
    // nothing listens any more.
    FakeHyperliquid gone;
    refused = gone.base_url();
  }
  // The dead address is in the test net slot while the main net is alive, so a fallback to the
  // other host would show up as a hit below.
  auto answer = ask(Json{{"type", "meta"}}, true, InfoTarget{main_net.base_url(), refused});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Hyperliquid nicht erreichbar: ")) << answer.error();
  EXPECT_EQ(main_net.total_hits(), 0u);
}

// A target made from the service table asks each net on the host its seam
// names, and waits the standard time for a silent one.
TEST_F(HyperliquidInfo, TargetFromTheServiceTable) {
  const auto urls = platform::ServiceUrls::defaults()
                        .with(platform::Service::hyperliquid, main_net.base_url())
                        .with(platform::Service::hyperliquid_test, test_net.base_url());
  const auto from_table = InfoTarget::from(urls);
  for (bool testnet : {true, false}) {
    auto& asked = testnet ? test_net : main_net;
    const auto before = asked.hits("/info");
    auto answer = ask(Json{{"type", "meta"}}, testnet, from_table);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(asked.hits("/info"), before + 1) << "testnet " << testnet;
  }
  EXPECT_EQ(main_net.hits("/info"), 1u);
  EXPECT_EQ(test_net.hits("/info"), 1u);

  // Scripted only after the hit counts are checked, since this request adds another hit on the
  // main net.
  main_net.script("/info", FakeReply::silent());
  // The steady clock does not jump when the system time is changed, so the measured wait is
  // reliable.
  const auto start = std::chrono::steady_clock::now();
  auto answer = ask(Json{{"type", "meta"}}, false, from_table);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
  // The lower bound proves that the table's target brings its own long limit; the upper one leaves
  // some seconds for a slow machine and stays well below the 60 seconds in ask.
  EXPECT_GE(waited, 15s);
  EXPECT_LT(waited, 22s);
}

}  // namespace
}  // namespace korvex::hyperliquid
