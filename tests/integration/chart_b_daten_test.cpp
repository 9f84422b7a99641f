// The chart's data through the dispatcher against the fake Binance and the
// fake Korvex·Scan, with a pinned clock and timer pauses that are recorded
// (and kept short): the period and warm-up in the first request, the paging,
// Binance's refusals and failures, the trade list after the candles.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "fakes/binance_fake.hpp"
#include "fakes/scan_fake.hpp"
#include "modules/chart_b/chart_b_commands.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::chart_b {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeBinance;
using test::FakeScanService;
using namespace std::chrono_literals;

// Each test sends chart_b_daten through the dispatcher and checks both the returned record and the
// requests the two fakes noted. The expected numbers derive from this pinned time, which the
// command reads through `jetzt` and the fake Binance through its own clock, so both must be moved
// together. The load starts 1500 candles before the period, and the record holds only closed
// candles from the period start on. Lying ten minutes past 10:30, the time puts load and period
// starts off the candle grid.
constexpr std::int64_t kJetzt = 1781433600000;      // 2026-06-14T10:40:00Z, inside a 30m and a 1h candle
constexpr std::int64_t kOffen30m = 1781433000000;   // 10:30, the 30m candle still open
constexpr std::int64_t kHalbeStunde = 1'800'000;
constexpr std::int64_t kTag = 86'400'000;
// 1781433600000 - 2592000000 = 1778841600000, which is 10:40 and so not the opening of a candle:
// the first 30m or 1h candle inside the period opens at 11:00.
constexpr std::int64_t kBeginn30 = kJetzt - 30 * kTag;  // period start of 30 days
// Closed 1h candles from 11:00 thirty days ago to 09:00 today (10:00 is open).
constexpr std::size_t kStunden30 = 30 * 24 - 1;

// Compared word for word for BTCUSDT in RefusalsEndAtOnce; another symbol's canonical name takes
// the first place in the text.
const std::string kLang =
    "BTCUSDT gibt es bei Binance nicht als Dauerkontrakt. Scan, Bericht und Chart rechnen mit den Kerzen von Binance; "
    "Märkte, die Binance nicht führt, lassen sich deshalb nicht scannen. Gold, Silber, Öl, QQQ, SPY und viele Aktien "
    "führt Binance (z. B. XAUUSDT, CLUSDT, AAPLUSDT).";

// The constructor points the command at both fakes, and the tests go through daten() when they
// expect a record or fehler() when they expect a refusal; both rest on call(). Members are
// destroyed in reverse order, so the registry with its callbacks goes first, then the app, while
// the clock, the mutex, the pause list and the fakes still exist. Keep that order, as the
// callbacks capture `this`.
class ChartDaten : public ::testing::Test {
 protected:
  ChartDaten() {
    binance.set_now_ms(kJetzt);
    ChartEinstellungen e;
    e.kerzen.basis = binance.base_url();
    e.kerzen.jetzt_ms = [this] { return jetzt.load(); };
    // The requested duration is what gets recorded; the real wait is 1 ms whatever was asked. A
    // list of 800ms and 1600ms therefore costs about 2 ms of test time.
    e.kerzen.pausieren = [this](std::chrono::milliseconds dauer, std::function<void()> weiter) {
      {
        // The lock ends with the inner block, before the continuation is handed to the timer, so
        // `weiter` does not run under a mutex this callback still holds.
        std::lock_guard lock(mutex);
        pausen.push_back(dauer);
      }
      pause_auf_zeitgeber(t.runtime, 1ms, std::move(weiter));
    };
    e.scan_basis = scan.base_url();
    register_chart_b_commands(registry, std::move(e));
  }

  // (true, the record) or (false, the error text).
  std::pair<bool, Json> call(const Json& arguments) {
    // Going through text turns the ordered JSON into the plain kind, which sorts its keys:
    // `parameter` is written as b, a and arrives as a, b.
    test::Call c("chart_b_daten", nlohmann::json::parse(arguments.dump()));
    EXPECT_TRUE(dispatch(registry, t.app, c.invocation));
    const auto answer = c.wait();
    // A missing answer becomes an ordinary failure with its own text, so daten() fails its check
    // and fehler() returns a text that matches no expected refusal.
    if (!answer) return {false, "keine Antwort"};
    // Parsed into the ordered JSON, since RecordMembersInOrder and the dump comparisons depend on
    // the members' order as sent.
    return {answer->ok, Json::parse(answer->json)};
  }
  Json daten(const Json& arguments) {
    auto [ok, value] = call(arguments);
    // EXPECT instead of ASSERT, because gtest's ASSERT needs a function returning void. After a
    // failure the caller goes on with the error text, not with a record.
    EXPECT_TRUE(ok) << value.dump();
    return value;
  }
  std::string fehler(const Json& arguments) {
    auto [ok, value] = call(arguments);
    // Cut to 300 bytes, because an unexpected success would print a record with hundreds of
    // candles.
    EXPECT_FALSE(ok) << value.dump().substr(0, 300);
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  // `tage` absent when nothing is given.
  static Json args(const std::string& symbol = "BINANCE:btcusdt.P", const std::string& timeframe = "30m",
                   std::optional<Json> tage = Json(30)) {
    Json a{{"symbol", symbol}, {"timeframe", timeframe}, {"parameter", {{"b", 2}, {"a", 1.5}}}};
    // Three inputs are kept apart: nullopt leaves the member out, a JSON null sends it as null,
    // and anything else is sent as it stands. The first two both lead to 365 days.
    if (tage) a["tage"] = *tage;
    return a;
  }
  std::vector<std::chrono::milliseconds> gemachte_pausen() {
    // The same mutex guards the push in `pausieren`; the returned copy can then be compared
    // without holding it.
    std::lock_guard lock(mutex);
    return pausen;
  }

  FakeBinance binance;
  FakeScanService scan;
  // Atomic because the command's clock callback reads it while a test may set it, as
  // HistoryBeginsInsideTheRangeOrNot does.
  std::atomic<std::int64_t> jetzt{kJetzt};
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> pausen;
  test::TestApp t;
  CommandRegistry registry;
};

// The start is now minus the days minus 1500 candles, with the days held between 30 and 1100. For
// 10 days on 30m the 10 is raised to 30: 1781433600000 - 2592000000 - 2700000000 = 1776141600000.
// The warm-up follows the timeframe, so it doubles to 5400000000 ms on 1h.
TEST_F(ChartDaten, DaysAndWarmUpSetTheFirstStartTime) {
  struct Fall {
    std::optional<Json> tage;  // absent without one
    std::string timeframe;
    std::int64_t tage_geladen;
    std::int64_t vorlauf;
  };
  const Fall faelle[] = {
      {10, "30m", 30, 2'700'000'000},           {5000, "30m", 1100, 2'700'000'000},
      {nullptr, "30m", 365, 2'700'000'000},     {std::nullopt, "1h", 365, 5'400'000'000},
      {nullptr, "1h", 365, 5'400'000'000},      {30, "1h", 30, 5'400'000'000},
      {1100, "1h", 1100, 5'400'000'000},        {29, "1h", 30, 5'400'000'000},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE((f.tage ? f.tage->dump() : "ohne") + " " + f.timeframe);
    // The fake keeps its requests across the cases, so the count from before the call is the index
    // of this case's first request.
    const auto vorher = binance.klines_requests().size();
    daten(args("btc", f.timeframe, f.tage));
    const auto anfragen = binance.klines_requests();
    // ASSERT, since the next line would read past the end if no request had come.
    ASSERT_GT(anfragen.size(), vorher);
    const auto& erste = anfragen[vorher];
    EXPECT_EQ(erste.start_time(), kJetzt - f.tage_geladen * kTag - f.vorlauf);
    // Pins the order of the query members, "btc" completed to BTCUSDT and the page size of 1500.
    // The start time is taken from the request itself here; its value is checked one line above.
    EXPECT_EQ(erste.target, "/fapi/v1/klines?symbol=BTCUSDT&interval=" + f.timeframe +
                                "&startTime=" + std::to_string(erste.start_time()) + "&limit=1500");
  }
  EXPECT_EQ(binance.requests().front().header("User-Agent"), "korvex-core");
}

// With both inputs wrong, "BTC/USDT" on "1H", the symbol's text wins. Timeframes match exactly:
// neither a capital H nor 60m is taken for 1h.
TEST_F(ChartDaten, SymbolFirstThenTheTimeframe) {
  EXPECT_EQ(fehler(args("btc", "1H")), "Unbekannter Zeitrahmen „1H“.");
  EXPECT_EQ(fehler(args("btc", "60m")), "Unbekannter Zeitrahmen „60m“.");
  EXPECT_EQ(fehler(args("BTC/USDT", "1H")), "Kein gültiges Symbol angegeben.");
  EXPECT_EQ(fehler(args("  ", "30m")), "Kein gültiges Symbol angegeben.");
  EXPECT_EQ(binance.total_hits(), 0u);
  EXPECT_EQ(scan.total_hits(), 0u);
}

TEST_F(ChartDaten, ArgumentsOfTheWrongKindAreRefusedBeforeAnyRequest) {
  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold. Null is refused for
  // `parameter` and `timeframe`, while a null `tage` counts as not given.
  const std::pair<std::string, Json> faelle[] = {
      {"tage", -1}, {"tage", 2.5}, {"tage", 4294967296LL}, {"tage", "30"}, {"parameter", {{"a", "1"}}},
      {"parameter", nullptr}, {"timeframe", nullptr},
  };
  for (const auto& [key, wert] : faelle) {
    SCOPED_TRACE(key + " " + wert.dump());
    auto a = args();
    // One member of otherwise valid arguments is replaced, so the key named in the error can only
    // come from that member.
    a[key] = wert;
    EXPECT_TRUE(fehler(a).starts_with("invalid args `" + key + "` for command `chart_b_daten`: "));
  }
  EXPECT_EQ(binance.total_hits(), 0u);
}

TEST_F(ChartDaten, AFullPageIsFollowedByOneMoreAndTheOpenCandleStaysOut) {
  // From the listing to the open candle: exactly 1500 rows.
  const std::int64_t listing = kOffen30m - 1499 * kHalbeStunde;
  binance.list_symbol("BTCUSDT", listing);
  const auto d = daten(args());
  const auto anfragen = binance.klines_requests();
  // A page of 1500 rows equals the request limit and so may not be the last. The second request
  // starts one interval after the last row, at 11:00, and ends the loading.
  ASSERT_EQ(anfragen.size(), 2u);
  EXPECT_EQ(anfragen[1].start_time(), kOffen30m + kHalbeStunde);
  EXPECT_EQ(gemachte_pausen(), (std::vector<std::chrono::milliseconds>{150ms}));

  // Warm-up candles (before the period start) and the open one are left out.
  const auto& kerzen = d["kerzen"];
  // Dividing and adding one rounds up to the next opening only because kBeginn30 is off the grid;
  // for a start on the grid it would skip that candle.
  const std::int64_t erste = (kBeginn30 / kHalbeStunde + 1) * kHalbeStunde;
  // 1439 candles: of the 1500 rows, 60 open before the period start and one is still open.
  ASSERT_EQ(kerzen.size(), std::size_t((kOffen30m - erste) / kHalbeStunde));
  // The record gives opening times in seconds, while Binance and the constants here use
  // milliseconds.
  EXPECT_EQ(kerzen.front()[0], erste / 1000);
  EXPECT_EQ(kerzen.back()[0], (kOffen30m - kHalbeStunde) / 1000);
  for (const auto& k : kerzen) EXPECT_GE(k[0].get<std::int64_t>() * 1000, kBeginn30);
  const auto& k = kerzen.back();
  EXPECT_EQ(k.size(), 5u);
  // A candle is an array of time, open, high, low and close. The 10:00 candle closes at the fake's
  // price for 10:30, which is where the next one opens.
  EXPECT_EQ(k[1].get<double>(), FakeBinance::price_at(kOffen30m - kHalbeStunde));
  EXPECT_EQ(k[4].get<double>(), FakeBinance::price_at(kOffen30m));
  EXPECT_EQ(d["anfang_der_historie"], true);
}

TEST_F(ChartDaten, RecordMembersInOrder) {
  const auto d = daten(args("eth", "1h", 30));
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "timeframe", "kerzen", "trades", "offen",
                                            "anfang_der_historie"}));
  EXPECT_EQ(d["symbol"], "ETHUSDT");
  EXPECT_EQ(d["timeframe"], "1h");
  EXPECT_EQ(d["kerzen"].size(), kStunden30);
  // No listing date was set for ETHUSDT, so the candles reach back to the load start and the
  // history does not begin inside the range.
  EXPECT_EQ(d["anfang_der_historie"], false);
}

TEST_F(ChartDaten, PricesAsNumbersOrTextsAndRowsWithoutThemSkipped) {
  // The hook reworks both pages of this load. The first holds the 1500 warm-up candles, so its
  // damaged rows don't show in the record; the second holds the 720 rows from 11:00 thirty days
  // ago to the open candle.
  binance.rework_pages([](nlohmann::json& page, std::int64_t, std::int64_t) {
    if (page.size() < 4) return;
    const std::size_t n = page.size();
    // Numbers instead of texts; a text that is no number; a row cut short;
    // a price that is null.
    page[n - 2][1] = 101.5, page[n - 2][2] = 102, page[n - 2][3] = 100.25, page[n - 2][4] = "1.015e2";
    page[n - 3][2] = "hoch";
    while (page[n - 4].size() > 4) page[n - 4].erase(page[n - 4].size() - 1);  // no close
    page[n - 5][4] = nullptr;
  });
  const auto d = daten(args("btc", "1h", 30));
  const auto& kerzen = d["kerzen"];
  ASSERT_FALSE(kerzen.empty());
  // The last closed candle (the open one is the last row) came as numbers.
  EXPECT_EQ(kerzen.back().dump(), "[" + std::to_string((kJetzt / 3'600'000 - 1) * 3600) + ",101.5,102.0,100.25,101.5]");
  // 719 closed candles less the three unusable rows. A bad row drops out by itself; the rows
  // before and after it stay.
  EXPECT_EQ(kerzen.size(), kStunden30 - 3u);
}

TEST_F(ChartDaten, RefusalsEndAtOnce) {
  struct Fall {
    test::FakeReply antwort;
    std::string text;
  };
  std::string lang;
  // "ä" takes two bytes in UTF-8, so this tells a cut after 160 characters from one after 160
  // bytes, which would leave only 80 of them.
  for (int i = 0; i < 300; ++i) lang += "ä";
  std::string erwartet_lang;
  for (int i = 0; i < 160; ++i) erwartet_lang += "ä";
  const Fall faelle[] = {
      {FakeBinance::restricted_location(), std::string(optuna_optimizer::kZugangVerweigert)},
      {FakeBinance::waf_limit(), std::string(optuna_optimizer::kZugangVerweigert)},
      {FakeBinance::invalid_symbol(), kLang},
      {FakeBinance::server_error(lang), "Binance meldet 500 Internal Server Error für BTCUSDT: " + erwartet_lang},
      {test::FakeReply::text(599, "x"), "Binance meldet 599 <unknown status code> für BTCUSDT: x"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    binance.script(FakeBinance::kKlinesPath, f.antwort);
    const auto vorher = binance.klines_requests().size();
    EXPECT_EQ(fehler(args()), f.text);
    // Exactly one request: even a 500 or 599 answer is not tried again, unlike the broken
    // connections and unreadable answers in FailuresAreTriedThreeTimesAfterTimerPauses.
    EXPECT_EQ(binance.klines_requests().size(), vorher + 1);
  }
  // The list is not cleared between the cases, so this holds for all five together.
  EXPECT_TRUE(gemachte_pausen().empty());
  EXPECT_EQ(scan.total_hits(), 0u);
}

TEST_F(ChartDaten, AnUnknownSymbolGetsTheLongTextWithItsCanonicalName) {
  const auto text = fehler(args("BINANCE:fooUSDT.P"));
  EXPECT_TRUE(text.starts_with("FOOUSDT gibt es bei Binance nicht als Dauerkontrakt.")) << text;
}

// Three attempts have two pauses between them, the second twice as long as the first, and none
// after the last failure.
TEST_F(ChartDaten, FailuresAreTriedThreeTimesAfterTimerPauses) {
  struct Fall {
    test::FakeReply antwort;
    std::string anfang;
  };
  const Fall faelle[] = {
      {test::FakeReply::closed(), "Binance nicht erreichbar: "},
      {FakeBinance::unreadable(), "Antwort von Binance unlesbar: "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.anfang);
    {
      // Without clearing, the second case would find four pauses, two of them from the first.
      std::lock_guard lock(mutex);
      pausen.clear();
    }
    binance.script(FakeBinance::kKlinesPath, f.antwort);
    const auto vorher = binance.klines_requests().size();
    const auto text = fehler(args());
    EXPECT_TRUE(text.starts_with(f.anfang)) << text;
    // Some detail must follow the prefix, but its wording is left open.
    EXPECT_GT(text.size(), f.anfang.size());
    const auto anfragen = binance.klines_requests();
    ASSERT_EQ(anfragen.size(), vorher + 3);
    // A retry asks for the same page again, with the start time unchanged.
    for (std::size_t i = vorher; i < anfragen.size(); ++i) EXPECT_EQ(anfragen[i].target, anfragen[vorher].target);
    EXPECT_EQ(gemachte_pausen(), (std::vector<std::chrono::milliseconds>{800ms, 1600ms}));
  }
  EXPECT_EQ(scan.total_hits(), 0u);
}

// An empty answer and one holding only the open candle end in the same error, and the trade list
// is then not asked.
TEST_F(ChartDaten, NothingDeliveredIsAnError) {
  binance.list_symbol("BTCUSDT", kJetzt + kTag);  // listed tomorrow
  EXPECT_EQ(fehler(args()), "BTCUSDT auf 30m: Binance hat keine Kerzen geliefert.");
  // Only the open candle: still nothing closed.
  binance.list_symbol("BTCUSDT", kOffen30m);
  EXPECT_EQ(fehler(args()), "BTCUSDT auf 30m: Binance hat keine Kerzen geliefert.");
  EXPECT_EQ(scan.total_hits(), 0u);
}

// The first delivered candle is measured against the load start, warm-up included, not against the
// period start. A listing two intervals after the load start therefore counts as the beginning of
// the history, although the 30 days themselves are complete.
TEST_F(ChartDaten, HistoryBeginsInsideTheRangeOrNot) {
  const std::int64_t ladebeginn = kBeginn30 - 2'700'000'000;
  struct Fall {
    std::int64_t listing;
    bool anfang;
  };
  const Fall faelle[] = {
      {ladebeginn, false},                     // from the very start
      {ladebeginn + kHalbeStunde, false},      // one interval in: still the start
      {ladebeginn + 2 * kHalbeStunde, true},   // later than one interval
      {kBeginn30 + 5 * kTag, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.listing);
    binance.list_symbol("BTCUSDT", f.listing);
    EXPECT_EQ(daten(args())["anfang_der_historie"], f.anfang);
  }
  // On the grid the load starts with a candle: one interval later is still
  // the start, a second one later is not.
  jetzt = kOffen30m;
  // The fake's clock follows `jetzt`; otherwise command and fake would disagree on which candle is
  // open.
  binance.set_now_ms(kOffen30m);
  // 1781433000000 - 2592000000 - 2700000000 = 1776141000000, an exact multiple of 1800000, so no
  // rounding to the grid blurs the limit of one interval.
  const std::int64_t glatt = kOffen30m - 30 * kTag - 2'700'000'000;
  binance.list_symbol("BTCUSDT", glatt + kHalbeStunde);
  EXPECT_EQ(daten(args())["anfang_der_historie"], false);
  binance.list_symbol("BTCUSDT", glatt + 2 * kHalbeStunde);
  EXPECT_EQ(daten(args())["anfang_der_historie"], true);
}

TEST_F(ChartDaten, TradesFromThePeriodStartAskedAfterTheCandles) {
  auto liste = Json::parse(R"({"ok":true,"trades":[],"offen":{"eingestiegen":5,"richtung":"Long"}})");
  // The limits of the filter: 1 ms before the period start drops out, exactly at it stays. An
  // entry time that is missing or given as text drops out too, though 1781000000000 as a number
  // would lie inside the period.
  liste["trades"].push_back({{"eingestiegen", kBeginn30 - 1}, {"n", 1}});
  liste["trades"].push_back({{"eingestiegen", kBeginn30}, {"n", 2}});
  liste["trades"].push_back({{"n", 3}});
  liste["trades"].push_back({{"eingestiegen", "1781000000000"}, {"n", 4}});
  liste["trades"].push_back({{"n", 5}, {"eingestiegen", kJetzt}});
  scan.set_trades_reply(liste);
  const auto d = daten(args());
  EXPECT_EQ(d["trades"].dump(), R"([{"eingestiegen":)" + std::to_string(kBeginn30) +
                                    R"(,"n":2},{"n":5,"eingestiegen":)" + std::to_string(kJetzt) + "}]");
  // The open trade passes unfiltered: its entry time of 5 lies far before the period start.
  EXPECT_EQ(d["offen"].dump(), R"({"eingestiegen":5,"richtung":"Long"})");

  const auto bodies = scan.trades_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // `von_ms` is the period start without the warm-up. The parameters appear sorted and as
  // floating-point numbers, so the integer 2 is sent as 2.0.
  EXPECT_EQ(bodies[0], R"({"symbol":"BTCUSDT","timeframe":"30m","parameter":{"a":1.5,"b":2.0},"von_ms":)" +
                           std::to_string(kBeginn30) + "}");
  EXPECT_GE(scan.requests().back().at, binance.klines_requests().back().at);

  liste.erase("offen");
  scan.set_trades_reply(liste);
  EXPECT_TRUE(daten(args())["offen"].is_null());
  // An object where the list is expected gives an empty list, not an error.
  scan.set_trades_reply(Json::parse(R"({"ok":true,"trades":{"n":1}})"));
  EXPECT_EQ(daten(args())["trades"].dump(), "[]");
}

// The candles are already loaded at this point, yet the whole call fails: a refusal's text is
// passed on unchanged, and a closed connection gets the fixed text.
TEST_F(ChartDaten, TheTradeListsRefusalIsTheAnswer) {
  scan.script(FakeScanService::kTradesPath, FakeScanService::refused("Für diesen Markt gibt es keine Strategie."));
  EXPECT_EQ(fehler(args()), "Für diesen Markt gibt es keine Strategie.");
  scan.script(FakeScanService::kTradesPath, test::FakeReply::closed());
  EXPECT_EQ(fehler(args()), std::string(scan_dienst::kNichtErreichbar));
}

TEST_F(ChartDaten, FullPagesEndingWithoutATimeStopTheLoading) {
  // The full pages of the period end in a row without an integer open time:
  // the next cursor would go back to the epoch.
  const std::int64_t beginn = kJetzt - 365 * kTag;
  binance.rework_pages([beginn](nlohmann::json& page, std::int64_t erste, std::int64_t) {
    // The condition on `erste` spares the warm-up page, which is full as well; damaged there, the
    // loading would stop before the period began.
    if (page.size() == 1500 && erste >= beginn) page.back()[0] = "kaputt";
  });
  // The warm-up page, then the first page of the period; its 1499 good rows.
  const auto d = daten(args("btc", "1h", 365));
  // Ten thousand hours would need more pages, but without a time in the last row there is no next
  // start. The call still succeeds with what it has.
  EXPECT_EQ(binance.klines_requests().size(), 2u);
  EXPECT_EQ(d["kerzen"].size(), 1499u);
  EXPECT_EQ(d["kerzen"].front()[0], (beginn / 3'600'000 + 1) * 3600);
}

TEST_F(ChartDaten, PagingEndsAfterTheRangesPagesAndTwoMore) {
  // A fake that always fills its pages, even past now.
  binance.rework_pages([](nlohmann::json& page, std::int64_t erste, std::int64_t intervall) {
    page = nlohmann::json::array();
    for (int i = 0; i < 1500; ++i) page.push_back(FakeBinance::row(erste + i * intervall, intervall));
  });
  // 1h over 30 days plus 1500 hours of warm-up: 2220 hours, one full page and two more.
  const auto d = daten(args("btc", "1h", 30));
  // Every page is full, so only the cap ends the loading: 2220 / 1500 gives one full page, plus
  // two.
  EXPECT_EQ(binance.klines_requests().size(), 3u);
  // The second page holds the 719 closed candles, the open one and 780 later ones; the third lies
  // wholly in the future. Nothing from the open candle on enters the record.
  EXPECT_EQ(d["kerzen"].size(), kStunden30);
}

}  // namespace
}  // namespace korvex::chart_b
