// The chart's data through the real program's POST /ipc against the fake
// Binance and the fake Korvex·Scan: the days in the first request (the
// program reads its own clock, so the start is bracketed by the test's
// readings before and after the call; a day more or less lies far outside),
// the checks before any request, the record. The exact clock cases run
// in-process with a pinned clock (chart_b_daten_test).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fakes/binance_fake.hpp"
#include "fakes/scan_fake.hpp"
#include "support/ipc_programm.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::int64_t kTag = 86'400'000;

// The system clock in whole seconds, as milliseconds.
std::int64_t sekunde_ms() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() *
         1000;
}

class ChartIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    binance = new test::FakeBinance();
    scan = new test::FakeScanService();
    dir = new test::TempDir();
    auto launch = test::KorvexLaunch{.data_dir = *dir / "data", .extra_args = {}, .env = {}};
    launch.env = {{"KORVEX_URL_BINANCE", binance->base_url()}, {"KORVEX_URL_SCAN", scan->base_url()}};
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
    std::int64_t tage_geladen;
    std::int64_t vorlauf;
  };
  const Fall faelle[] = {
      {10, "30m", 30, 2'700'000'000},
      {5000, "30m", 1100, 2'700'000'000},
      {nullptr, "30m", 365, 2'700'000'000},
      {10, "1h", 30, 5'400'000'000},
      {5000, "1h", 1100, 5'400'000'000},
      {Json(Json::value_t::discarded), "1h", 365, 5'400'000'000},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.tage.dump() + " " + f.timeframe);
    const auto vorher = klines();
    const auto frueh = sekunde_ms();
    const auto [status, antwort] = rufe("btcusdt", f.timeframe, f.tage);
    const auto spaet = sekunde_ms();
    ASSERT_EQ(status, 200) << antwort.dump().substr(0, 300);
    const auto anfragen = binance->klines_requests();
    ASSERT_GT(anfragen.size(), vorher);
    const std::int64_t start = anfragen[vorher].start_time();
    EXPECT_EQ(start % 1000, 0);
    EXPECT_GE(start, frueh - f.tage_geladen * kTag - f.vorlauf);
    EXPECT_LE(start, spaet - f.tage_geladen * kTag - f.vorlauf);
    EXPECT_EQ(antwort["symbol"], "BTCUSDT");
    EXPECT_EQ(antwort["timeframe"], f.timeframe);
    // No warm-up candle: the first opens at or after the period start.
    ASSERT_FALSE(antwort["kerzen"].empty());
    EXPECT_GE(antwort["kerzen"][0][0].get<std::int64_t>() * 1000, start + f.vorlauf);
    // The trade list after the candles, from the period start, without an end.
    EXPECT_EQ(scan->trades_bodies().back(),
              R"({"symbol":"BTCUSDT","timeframe":")" + f.timeframe + R"(","parameter":{"laenge":14.0},"von_ms":)" +
                  std::to_string(start + f.vorlauf) + "}");
    EXPECT_GE(scan->requests().back().at, anfragen.back().at);
  }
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
