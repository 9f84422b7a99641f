// The chart's data through the real program's POST /ipc against the fake
// Binance and the fake Korvex·Scan, the program's wall clock pinned by
// libfaketime (its monotonic clock left alone, so timers run as usual): the
// days in the first request, the checks before any request, the record.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/binance_fake.hpp"
#include "fakes/scan_fake.hpp"
#include "support/ipc_programm.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
constexpr std::int64_t kJetzt = 1781433600000;  // 2026-06-14T10:40:00Z, the program's frozen wall clock
constexpr std::int64_t kTag = 86'400'000;

class ChartIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists(kFaketime)) << "libfaketime fehlt (scripts/setup installiert faketime)";
    binance = new test::FakeBinance();
    binance->set_now_ms(kJetzt);
    scan = new test::FakeScanService();
    dir = new test::TempDir();
    auto launch = test::KorvexLaunch{.data_dir = *dir / "data", .extra_args = {}, .env = {}};
    launch.env = {{"LD_PRELOAD", kFaketime},
                  {"FAKETIME", "2026-06-14 10:40:00"},
                  {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                  {"TZ", "UTC"},
                  {"KORVEX_URL_BINANCE", binance->base_url()},
                  {"KORVEX_URL_SCAN", scan->base_url()}};
    fs::create_directories(launch.data_dir);
    programm = new test::IpcProgramm(launch);
  }
  static void TearDownTestSuite() {
    delete programm;
    delete scan;
    delete binance;
    delete dir;
  }

  static std::pair<int, Json> rufe(const std::string& symbol, const std::string& timeframe, const Json& tage) {
    Json args{{"symbol", symbol}, {"timeframe", timeframe}, {"parameter", {{"laenge", 14}}}};
    if (!tage.is_discarded()) args["tage"] = tage;
    return programm->rufe("chart_b_daten", args);
  }
  // Klines requests of the program (the status loop pings, it asks no klines).
  static std::size_t klines() { return binance->klines_requests().size(); }

  static inline test::FakeBinance* binance = nullptr;
  static inline test::FakeScanService* scan = nullptr;
  static inline test::TempDir* dir = nullptr;
  static inline test::IpcProgramm* programm = nullptr;
};

TEST_F(ChartIpc, DaysClampedAsSeenInTheFirstStartTime) {
  struct Fall {
    Json tage;  // discarded: absent
    std::string timeframe;
    std::int64_t erster_start;
  };
  const Fall faelle[] = {
      {10, "30m", kJetzt - 30 * kTag - 2'700'000'000},
      {5000, "30m", kJetzt - 1100 * kTag - 2'700'000'000},
      {nullptr, "30m", kJetzt - 365 * kTag - 2'700'000'000},
      {10, "1h", kJetzt - 30 * kTag - 5'400'000'000},
      {5000, "1h", kJetzt - 1100 * kTag - 5'400'000'000},
      {Json(Json::value_t::discarded), "1h", kJetzt - 365 * kTag - 5'400'000'000},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.tage.dump() + " " + f.timeframe);
    const auto vorher = klines();
    const auto [status, antwort] = rufe("btcusdt", f.timeframe, f.tage);
    ASSERT_EQ(status, 200) << antwort.dump().substr(0, 300);
    const auto anfragen = binance->klines_requests();
    ASSERT_GT(anfragen.size(), vorher);
    EXPECT_EQ(anfragen[vorher].start_time(), f.erster_start);
    EXPECT_EQ(antwort["symbol"], "BTCUSDT");
    EXPECT_EQ(antwort["timeframe"], f.timeframe);
    // The period starts at the pinned clock less the days: the first candle opens at or after it.
    EXPECT_GE(antwort["kerzen"][0][0].get<std::int64_t>() * 1000, f.erster_start + (f.timeframe == "30m" ? 2'700'000'000 : 5'400'000'000));
  }
  // The trade list after the candles, from the period start, without an end.
  EXPECT_EQ(scan->trades_bodies().back(), R"({"symbol":"BTCUSDT","timeframe":"1h","parameter":{"laenge":14.0},"von_ms":)" +
                                              std::to_string(kJetzt - 365 * kTag) + "}");
}

TEST_F(ChartIpc, TimeframeAndSymbolRefusedBeforeAnyRequest) {
  const auto binance_vorher = binance->klines_requests().size();
  const auto scan_vorher = scan->trades_bodies().size();
  const std::pair<std::pair<std::string, std::string>, std::string> faelle[] = {
      {{"btc", "1H"}, "Unbekannter Zeitrahmen „1H“."},
      {{"btc", "60m"}, "Unbekannter Zeitrahmen „60m“."},
      {{"BTC-USDT", "60m"}, "Kein gültiges Symbol angegeben."},
      {{"", "30m"}, "Kein gültiges Symbol angegeben."},
  };
  for (const auto& [eingabe, text] : faelle) {
    const auto [status, antwort] = rufe(eingabe.first, eingabe.second, 30);
    EXPECT_GE(status, 400);
    EXPECT_EQ(antwort, text);
  }
  EXPECT_EQ(binance->klines_requests().size(), binance_vorher);
  EXPECT_EQ(scan->trades_bodies().size(), scan_vorher);
}

}  // namespace
}  // namespace korvex
