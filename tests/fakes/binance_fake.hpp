#pragma once
// A fake of Binance's USD-M futures API: besides the ping of the exchange
// fake, GET /fapi/v1/klines answers candles generated from a price series,
// as Binance does: from the first open time at or after `startTime` (but not
// before the symbol's listing), `limit` rows at most (default 500, above 1500
// refused), up to and including the candle still open at the fake's clock.
// Rows carry Binance's twelve members with prices as decimal texts. Unknown
// symbols and intervals get Binance's error bodies. Tests script its
// refusals and failures with the replies below, and may rework each page.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/exchange_fake.hpp"

namespace korvex::test {

class FakeBinance : public FakeExchange {
 public:
  static constexpr const char* kKlinesPath = "/fapi/v1/klines";
  // Page tests (the fake as a program): PUT a number of milliseconds to pin
  // the clock; PUT {"SYMBOL": listing ms, …} to list symbols.
  static constexpr const char* kJetztControlPath = "/_jetzt";
  static constexpr const char* kListingControlPath = "/_listing";

  // Lists BTCUSDT and ETHUSDT from 2019-11-01; the clock is the system's.
  FakeBinance();

  // The symbol trades from `listing_ms` on (its first candle opens there).
  void list_symbol(const std::string& symbol, std::int64_t listing_ms);
  void set_now_ms(std::int64_t now_ms);
  // Each generated page passes through `rework` before it is sent, with the
  // open time its first row has (or would have) and the interval.
  using Rework = std::function<void(nlohmann::json& page, std::int64_t first_open_ms, std::int64_t interval_ms)>;
  void rework_pages(Rework rework);

  // A row as the fake writes it.
  static nlohmann::json row(std::int64_t open_ms, std::int64_t interval_ms);

  // The price of the series at an open time; the candle of that time opens
  // there and closes at the price of the next one.
  static double price_at(std::int64_t open_ms);

  // The klines requests received, oldest first.
  struct KlinesRequest {
    std::string target;  // path and query as sent
    std::map<std::string, std::string> query;
    std::chrono::steady_clock::time_point at;
    std::int64_t start_time() const;  // 0 without one
  };
  std::vector<KlinesRequest> klines_requests() const;

  // Binance's refusals, as it sends them.
  static FakeReply restricted_location();  // 451
  static FakeReply waf_limit();            // 403
  static FakeReply invalid_symbol();       // 400, code -1121
  static FakeReply server_error(std::string body);  // 500 with the body as text
  static FakeReply unreadable();           // 200 with an HTML page

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, std::int64_t> listings;
    std::optional<std::int64_t> now_ms;
    Rework rework;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvex::test
