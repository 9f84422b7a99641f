// The Hyperliquid checks of a new bot against the fake Hyperliquid, scripted
// per question: what is asked, what refuses, and what only warns.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/hyperliquid_fake.hpp"
#include "modules/bot_einrichtung/hyperliquid_pruefung.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "support/log_capture.hpp"

namespace korvex::bot_einrichtung {
namespace {

using hyperliquid::Json;
using test::FakeReply;
using namespace std::chrono_literals;

// Runs hyperliquid_pruefen against a fake that picks its reply by the question asked, and checks
// the requests sent, the refusal texts and the log. SetUp scripts replies for an acceptable
// account; a test replaces single ones with answer() and then calls check(), which returns either
// "(angenommen)" or the refusal. The checks run in the order coin, account kind, open positions,
// and the first refusal ends the run. A question that gets no usable answer leaves one warning in
// the log, and the run goes on without that check.
const std::string kSub = "0x" + std::string(40, 'c');
// Last sentence of the refusals. The tests compare whole texts, so a change of wording in the
// module has to be repeated here.
constexpr std::string_view kNichts = "Auf dem Server ist nichts angelegt worden.";

// The argument is pasted in as it is and must therefore be JSON text itself, normally an array of
// coins.
std::string meta(const std::string& universe) { return R"({"universe":)" + universe + R"(,"marginTables":[]})"; }

// Even an empty coin list yields one element, the closed DOGE position. The default replies thus
// also prove that a size of 0 does not block an account.
std::string positions(const std::vector<std::string>& coins) {
  Json list = Json::array();
  for (const auto& coin : coins)
    list.push_back(Json{{"type", "oneWay"}, {"position", {{"coin", coin}, {"szi", "1.5"}, {"entryPx", "10"}}}});
  // A closed position (size 0) is no position.
  list.push_back(Json{{"type", "oneWay"}, {"position", {{"coin", "DOGE"}, {"szi", "0.0"}}}});
  return Json{{"assetPositions", list}, {"time", 1}}.dump();
}

class HyperliquidPruefen : public ::testing::Test {
 protected:
  // Also called by hand in the loop of the last test, to put the replies and the limit back
  // between rows.
  void SetUp() override {
    // The reply is looked up when the request arrives, so a test can change it between two checks
    // without registering the handler again.
    fake.serve("POST", "/info", [this](const test::LoggedRequest& request) {
      const auto body = Json::parse(request.body);
      std::string question = body.value("type", std::string());
      // The dex becomes part of the key: type "meta" with dex "xyz" looks up "meta:xyz", while a
      // body without a dex looks up plain "meta".
      if (body.contains("dex")) question += ":" + body["dex"].get<std::string>();
      std::lock_guard lock(mutex);
      auto it = replies.find(question);
      // A question nobody scripted gets a 404 that names it, so it turns up as an error instead of
      // passing with an empty reply.
      return it == replies.end() ? FakeReply::text(404, "unscripted " + question) : it->second;
    });
    // Keeps the rows with a silent fake short, as they wait out the whole limit.
    target.limit = 2s;
    // Each coin stands for one rule: TEN has a low leverage limit, OLD is delisted, ISO allows
    // isolated margin only. BTC and ETH pass with the default arguments of check().
    answer("meta", FakeReply::json(meta(
                       R"([{"name":"BTC","maxLeverage":40},{"name":"ETH","maxLeverage":25},
                           {"name":"TEN","maxLeverage":10},{"name":"OLD","maxLeverage":3,"isDelisted":true,"onlyIsolated":true},
                           {"name":"ISO","maxLeverage":5,"marginMode":"strictIsolated"}])")));
    answer("meta:xyz", FakeReply::json(meta(R"([{"name":"xyz:GOLD","maxLeverage":20}])")));
    answer("userAbstraction", FakeReply::json(R"("unifiedAccount")"));
    answer("clearinghouseState", FakeReply::json(positions({})));
    answer("clearinghouseState:xyz", FakeReply::json(positions({})));
  }
  // Takes the same mutex as the handler, because the map is read there while requests are served.
  void answer(const std::string& question, FakeReply reply) {
    std::lock_guard lock(mutex);
    replies[question] = std::move(reply);
  }
  // Folds success and refusal into one string, so a test can compare either with a single
  // EXPECT_EQ and a mismatch prints the whole text.
  std::string check(std::string_view coin, std::uint32_t leverage = 5, bool cross = false, bool ohne_schluessel = false) {
    auto result = hyperliquid_pruefen(coin, leverage, cross, kSub, ohne_schluessel, target);
    return result ? std::string("(angenommen)") : result.error();
  }
  // Parsing and dumping again removes differences in spacing, so the comparison is about keys,
  // their order and their values.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(Json::parse(r.body).dump());
    return out;
  }

  test::FakeHyperliquid fake;
  // The test net address leads away from the fake: a question sent there by mistake would be
  // missing from the recorded requests.
  hyperliquid::InfoTarget target{fake.base_url(), "http://127.0.0.1:9"};
  std::mutex mutex;
  std::map<std::string, FakeReply> replies;
  test::LogCapture log{kLogTarget};
};

TEST_F(HyperliquidPruefen, AsksTheMainNetThreeQuestionsInOrder) {
  EXPECT_EQ(check("xyz:GOLD"), "(angenommen)");
  const std::string user = R"("user":")" + kSub + R"(")";
  // Three questions make four requests, because positions are asked once without a dex and once
  // for xyz. Only the coin question takes its dex from the coin's name.
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"type":"meta","dex":"xyz"})", R"({"type":"userAbstraction",)" + user + "}",
                                                R"({"type":"clearinghouseState",)" + user + "}",
                                                R"({"type":"clearinghouseState",)" + user + R"(,"dex":"xyz"})"}));
  EXPECT_EQ(log.text(), "");
}

TEST_F(HyperliquidPruefen, ADryRunWithoutAKeyAsksOnlyForTheCoin) {
  // The last argument is ohne_schluessel. With it set, neither the account kind nor the positions
  // are asked, so kSub never appears in a request.
  EXPECT_EQ(check("BTC", 5, false, true), "(angenommen)");
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"type":"meta"})"});
}

TEST_F(HyperliquidPruefen, TheCoinsRefusals) {
  struct Row {
    const char* coin;
    std::uint32_t leverage;
    bool cross;
    std::string text;
  };
  // TEN marks the border: 10 is still allowed, 11 is refused. OLD at 20× and cross breaks the
  // leverage and margin rules too, yet only the delisting is reported, so that check comes first.
  const Row rows[] = {
      {"TEN", 10, false, "(angenommen)"},
      {"TEN", 11, false,
       "Hyperliquid erlaubt bei TEN höchstens 10× Hebel, eingetragen sind 11×. Bitte bei „Hebel“ höchstens 10 "
       "eintragen. " + std::string(kNichts)},
      {"OLD", 20, true, "OLD wird bei Hyperliquid nicht mehr gehandelt. " + std::string(kNichts)},
      {"ISO", 5, false, "(angenommen)"},
      {"ISO", 5, true,
       "ISO lässt Hyperliquid nur mit „Isolated“ handeln. Bitte bei „Margin-Art“ „Isolated“ wählen. " +
           std::string(kNichts)},
      {"PEPE", 5, false,
       "„PEPE“ gibt es bei Hyperliquid nicht. Bei „Münze bei Hyperliquid“ den Namen so eintragen, wie er bei "
       "Hyperliquid über dem Chart steht, etwa „ETH“. " + std::string(kNichts)},
  };
  for (const auto& row : rows) EXPECT_EQ(check(row.coin, row.leverage, row.cross), row.text) << row.coin;
  // A maxLeverage of 0 (absent) sets no limit.
  answer("meta", FakeReply::json(meta(R"([{"name":"NOLIM"}])")));
  EXPECT_EQ(check("NOLIM", 20), "(angenommen)");
}

TEST_F(HyperliquidPruefen, AccountKind) {
  // Besides "unifiedAccount", this kind is accepted as well; "default" below is refused, and the
  // text quotes the reported word.
  answer("userAbstraction", FakeReply::json(R"("portfolioMargin")"));
  EXPECT_EQ(check("BTC"), "(angenommen)");
  answer("userAbstraction", FakeReply::json(R"("default")"));
  EXPECT_EQ(check("BTC"),
            "Das gewählte Hyperliquid-Konto ist noch kein „Unified Account“ (Hyperliquid meldet „default“) — der Bot "
            "fände sein Guthaben nicht, jede Order endete mit „Insufficient margin“. Umstellen geht erst, wenn Geld auf "
            "dem Unterkonto liegt — also zuerst überweisen. Dann bei Hyperliquid oben rechts auf dieses Unterkonto "
            "wechseln, „Trade“ öffnen und im Order-Feld neben „Isolated“/„Cross“ und dem Hebel den dritten Knopf auf "
            "„Unified“ stellen. Danach hier noch einmal „Bot einrichten“. Auf dem Server ist nichts angelegt worden.");
  // The capture collects over the whole test. It has to be empty here, or the exact comparison
  // after the next check would not hold; it also shows that a refusal is not logged.
  EXPECT_EQ(log.text(), "");

  // Not a text: a warning, and the positions are still asked.
  answer("userAbstraction", FakeReply::json("null"));
  EXPECT_EQ(check("BTC"), "(angenommen)");
  EXPECT_EQ(log.text(),
            "warning korvex_core_lib::modules::bot_einrichtung: Kontoart bei Hyperliquid nicht lesbar (Kontoart "
            "unlesbar: null) — weiter ohne Prüfung\n");
  // The last request being the one for positions proves that the run did not stop at the
  // unreadable account kind.
  EXPECT_EQ(fake.requests().back().body.find("clearinghouseState") != std::string::npos, true);

  // A long reply is cut after 80 characters of its compact form.
  const std::string long_reply = R"({"kind":")" + std::string(100, 'u') + R"("})";
  // The text before the first u is 9 characters long, so the 80 that remain are those 9 and 71 of
  // the 100 u, without the closing quote and brace.
  answer("userAbstraction", FakeReply::json(long_reply));
  EXPECT_EQ(check("BTC"), "(angenommen)");
  // Searched for instead of compared, because the warning from the check before is still in the
  // capture.
  EXPECT_TRUE(log.contains("(Kontoart unlesbar: " + long_reply.substr(0, 80) + ") — weiter ohne Prüfung"))
      << log.text();
}

TEST_F(HyperliquidPruefen, OpenPositions) {
  // A position in the bot's own coin is no obstacle; only foreign coins lead to a refusal.
  answer("clearinghouseState", FakeReply::json(positions({"ETH"})));
  EXPECT_EQ(check("ETH"), "(angenommen)");
  // The run spells the coin before it asks; the comparison itself ignores case.
  EXPECT_EQ(position_offen_meldung_bauen({"ETH", "eth"}, "eth"), std::nullopt);
  // The coins that remain keep their order and spelling, since they are printed that way in the
  // refusal.
  EXPECT_EQ(positionen_filtern({"SOL", "Eth", "BTC"}, "eTH"), (std::vector<std::string>{"SOL", "BTC"}));

  answer("clearinghouseState", FakeReply::json(positions({"SOL"})));
  answer("clearinghouseState:xyz", FakeReply::json(positions({"ETH", "xyz:GOLD"})));
  // Both replies count, also for a coin without a dex. ETH drops out as the bot's own coin, and
  // SOL from the first reply stands before xyz:GOLD from the second.
  EXPECT_EQ(check("ETH"),
            "Auf dem gewählten Unterkonto ist schon eine Position offen (SOL, xyz:GOLD) — dort handelt also schon etwas "
            "anderes. Jeder Bot braucht sein eigenes Unterkonto: das richtige Konto wählen oder bei „Account Address“ "
            "die Adresse des neuen Unterkontos eintragen. Auf dem Server ist nichts angelegt worden.");
  answer("clearinghouseState", FakeReply::json(positions({"SOL", "BTC"})));
  answer("clearinghouseState:xyz", FakeReply::json(positions({})));
  EXPECT_TRUE(check("ETH").starts_with("Auf dem gewählten Unterkonto ist schon eine Position offen (SOL, BTC) —"));
  EXPECT_EQ(log.text(), "");

  // The second request failing after the first found a foreign position:
  // one warning, no refusal.
  answer("clearinghouseState:xyz", FakeReply::text(500, ""));
  // SOL and BTC are still scripted in the first reply and would refuse on their own. With the
  // second reply failing, the whole position check is dropped, not just its half.
  EXPECT_EQ(check("ETH"), "(angenommen)");
  const auto text = log.text();
  // Each warning ends in a line break, so counting them counts the warnings.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_TRUE(text.starts_with("warning korvex_core_lib::modules::bot_einrichtung: Positionen bei Hyperliquid nicht "
                               "lesbar (Hyperliquid antwortet mit 500"))
      << text;
}

TEST_F(HyperliquidPruefen, AQuestionWithoutAnAnswerOnlyWarns) {
  struct Row {
    const char* question;
    FakeReply reply;
    const char* warning_start;
  };
  // Three ways to fail: an error status, a body that cannot be read, and silence until the limit.
  // The universe given as an object is valid JSON of the wrong shape and gets its own wording.
  const Row rows[] = {
      {"meta", test::FakeHyperliquid::rate_limited(), "Münze bei Hyperliquid nicht lesbar (Hyperliquid antwortet mit 429"},
      {"meta", FakeReply::text(200, "<html>kaputt</html>", "text/html"),
       "Münze bei Hyperliquid nicht lesbar (Antwort unlesbar"},
      {"meta", FakeReply::json(R"({"universe":{}})"), "Münze bei Hyperliquid nicht lesbar (Liste der Münzen unlesbar)"},
      {"meta", FakeReply::silent(), "Münze bei Hyperliquid nicht lesbar (Hyperliquid nicht erreichbar"},
      {"userAbstraction", FakeReply::text(429, "rate limited"),
       "Kontoart bei Hyperliquid nicht lesbar (Hyperliquid antwortet mit 429"},
      {"userAbstraction", FakeReply::text(200, "nope", "text/plain"), "Kontoart bei Hyperliquid nicht lesbar (Antwort unlesbar"},
      {"userAbstraction", FakeReply::silent(), "Kontoart bei Hyperliquid nicht lesbar (Hyperliquid nicht erreichbar"},
      {"clearinghouseState", FakeReply::text(500, ""), "Positionen bei Hyperliquid nicht lesbar (Hyperliquid antwortet mit 500"},
      {"clearinghouseState", FakeReply::silent(), "Positionen bei Hyperliquid nicht lesbar (Hyperliquid nicht erreichbar"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.warning_start);
    // A capture for each row, so that the text holds this row's warning alone; the fixture's
    // capture would gather those of all rows.
    test::LogCapture here{kLogTarget};
    // Without this the failing reply of the row before would still be scripted, and a limit raised
    // to 10 seconds would stay for the silent rows.
    SetUp();
    // A silent fake waits out the whole limit; the answered questions of the
    // same run must come back within it even on a loaded machine.
    if (row.reply.kind != FakeReply::Kind::silence) target.limit = 10s;
    // Every other answer would refuse: only the failed one is skipped.
    answer("clearinghouseState", FakeReply::json(positions({"SOL"})));
    // Has to come after the SOL reply above, which it replaces in the rows about
    // clearinghouseState.
    answer(row.question, row.reply);
    // PEPE is not in the scripted coin list and would be refused if the coin check ran. For the
    // other questions BTC gets past that check without a warning.
    const std::string coin = std::string(row.question) == "meta" ? "PEPE" : "BTC";
    const std::string result = check(coin);
    if (std::string(row.question) == "clearinghouseState") {
      // Here the failed question is the one that would have shown SOL, so nothing is left to
      // refuse.
      EXPECT_EQ(result, "(angenommen)");
    } else {
      // The refusal over SOL comes from the last check, which proves that the run went on past the
      // failed question.
      EXPECT_TRUE(result.starts_with("Auf dem gewählten Unterkonto ist schon eine Position offen (SOL)")) << result;
    }
    const auto text = here.text();
    EXPECT_TRUE(text.starts_with("warning korvex_core_lib::modules::bot_einrichtung: " + std::string(row.warning_start)))
        << text;
    // The ending shows that the bracket with the reason is closed and that the user of the log is
    // told the check was skipped.
    EXPECT_TRUE(text.ends_with(") — weiter ohne Prüfung\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace korvex::bot_einrichtung
