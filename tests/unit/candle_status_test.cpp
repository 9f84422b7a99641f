// One status row from one entry of the scan service's candle list: every
// member's default for a value that is missing or of another kind.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "modules/optuna_optimizer/kerzen_laden.hpp"

namespace korvex::optuna_optimizer {
namespace {

using Json = nlohmann::ordered_json;

// The entry is JSON text that the test parses. The row is the exact serialized text, so the order
// of members and the form of numbers, such as 0.0, are checked as well.
struct Case {
  std::string name;
  std::string entry;
  std::string row;  // written
};

TEST(CandleStatus, MembersOfEveryKind) {
  // The shared end of the rows whose covered days stay below the 365 asked for.
  const std::string rest = R"("end_of_history":false,"enough":false,"stored_at":"")";
  // Days are last_time minus first_time divided by 86400: 31536000 / 86400 is 365.0 and just
  // enough. A value of the wrong kind or out of range counts as 0 before that: 86400.5 becomes 0,
  // so the span up to 172800 is 2.0 days. 9223372036854775808 is one above the signed 64-bit
  // maximum and also becomes 0, which after a first_time of 86400 gives -1.0. Counts are kept up
  // to 4294967295; the next one becomes 0.
  const std::vector<Case> cases = {
      {"all members", R"({"timeframe":"1h","candles":8760,"first_time":0,"last_time":31536000,"end_of_history":true,"x":1})",
       R"({"timeframe":"1h","mtf":"4h","symbol":"BINANCE:BTCUSDT.P","candles":8760,"days":365.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1971-01-01T00:00:00Z","end_of_history":true,"enough":true,"stored_at":""})"},
      {"nothing", "{}",
       R"({"timeframe":"","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":0.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
      {"not an object", "[\"1h\",5]",
       R"({"timeframe":"","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":0.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
      {"wrong kinds", R"({"timeframe":30,"candles":"5","first_time":"0","last_time":true,"end_of_history":"ja"})",
       R"({"timeframe":"","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":0.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
      {"negative and fractional counts, fractional time",
       R"({"timeframe":"30m","candles":-3,"first_time":86400.5,"last_time":172800})",
       R"({"timeframe":"30m","mtf":"1h","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":2.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1970-01-03T00:00:00Z",)" + rest + "}"},
      {"fractional count, time above 64 bits, count above 32 bits",
       R"({"timeframe":"4h","candles":7.5,"first_time":86400,"last_time":9223372036854775808})",
       R"({"timeframe":"4h","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":-1.0,)"
       R"("first_time":"1970-01-02T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
      {"count above 32 bits", R"({"candles":4294967296})",
       R"({"timeframe":"","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":0,"days":0.0,)"
       R"("first_time":"1970-01-01T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
      {"largest count", R"({"candles":4294967295,"first_time":-86400})",
       R"({"timeframe":"","mtf":"—","symbol":"BINANCE:BTCUSDT.P","candles":4294967295,"days":1.0,)"
       R"("first_time":"1969-12-31T00:00:00Z","last_time":"1970-01-01T00:00:00Z",)" + rest + "}"},
  };
  for (const auto& c : cases) {
    // The bare symbol gets its exchange prefix and ".P" in the row. The flag switches the mtf
    // member on, where 30m leads to 1h, 1h to 4h and the rest to the dash; 365 is the number of
    // days that counts as enough.
    const auto row = candle_status_aus(Json::parse(c.entry), "BTCUSDT", true, 365);
    EXPECT_EQ(Json(row).dump(), c.row) << c.name;
  }
}

// 30m and 1h have a higher timeframe when the flag is set, so the dash here comes from the flag
// alone.
TEST(CandleStatus, WithoutMtfEveryRowHasTheDash) {
  for (const char* tf : {"30m", "1h", "4h"}) {
    const auto row = candle_status_aus(Json{{"timeframe", tf}}, "ETHUSDT", false, 365);
    EXPECT_EQ(row.mtf, "—") << tf;
  }
}

// Extreme times: the covered days are computed without overflow.
TEST(CandleStatus, DaysOfTheWidestSpan) {
  // The difference of these two times is 2^64 - 1, which a signed 64-bit integer cannot hold, so a
  // plain integer subtraction would overflow.
  const auto row = candle_status_aus(
      Json{{"first_time", std::numeric_limits<std::int64_t>::min()}, {"last_time", std::numeric_limits<std::int64_t>::max()}},
      "BTCUSDT", false, 0);
  EXPECT_DOUBLE_EQ(row.days, 18446744073709551615.0 / 86400.0);
  // With 0 days asked for, this span is enough; a difference that wrapped around to -1 would not
  // be.
  EXPECT_TRUE(row.enough);
}

}  // namespace
}  // namespace korvex::optuna_optimizer
