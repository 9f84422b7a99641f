#pragma once
// A fake of the maker's scan service (Korvex·Scan): POST /scan/v1/trades
// answers a trade list that a test may replace; every request and its raw
// body is recorded. The service's refusals and failures are scripted with the
// replies below, on any path.
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeScanService : public FakeService {
 public:
  static constexpr const char* kTradesPath = "/scan/v1/trades";
  // PUT with a body: that body is the /trades reply from now on.
  static constexpr const char* kTradesControlPath = "/_trades";

  FakeScanService();

  // The /trades reply from now on (any text, sent with status 200).
  void set_trades_reply(const nlohmann::ordered_json& reply);
  void set_trades_reply_text(std::string text);
  // The raw bodies posted to /trades, oldest first.
  std::vector<std::string> trades_bodies() const;

  // {"ok": true, "waehrung": "USDT", "quelle": "scan", "trades": [...], "offen": null}
  // with four trades in March and April 2026.
  static nlohmann::ordered_json default_trades_reply();

  // Candle histories: POST /scan/v1/kerzen answers, for each requested
  // timeframe, as many candles as `days` hold, ending 2026-01-01, unless a
  // test set a reply of its own.
  static constexpr const char* kKerzenPath = "/scan/v1/kerzen";
  // PUT with a body: that body is the /kerzen reply from now on.
  static constexpr const char* kKerzenControlPath = "/_kerzen";
  void set_kerzen_reply(const nlohmann::ordered_json& reply);
  // The raw bodies posted to /kerzen, oldest first.
  std::vector<std::string> kerzen_bodies() const;
  // The service's own reply to a /kerzen body.
  static nlohmann::ordered_json kerzen_reply_for(const nlohmann::json& body);

  static FakeReply ok_only();                        // {"ok":true}
  static FakeReply refused(const std::string& text, int status = 200);  // ok false and a string text
  static FakeReply refused_with_number();            // ok false, text 7
  static FakeReply ok_as(const std::string& value);  // ok given as this JSON text ("1", "\"true\"")
  static FakeReply array();                          // a JSON array
  static FakeReply html(int status);                 // an nginx error page
  static FakeReply late(std::chrono::milliseconds wait);  // a good reply after `wait`

 private:
  struct Document {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Document> document_ = std::make_shared<Document>();
  std::shared_ptr<Document> kerzen_ = std::make_shared<Document>();  // empty: computed from the request
};

}  // namespace korvex::test
