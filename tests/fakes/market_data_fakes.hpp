#pragma once
// Fakes of the morning briefing's market-data services in their wire format:
// - Yahoo Finance: GET /v8/finance/chart/<symbol> (path decoded) answers the
//   chart of a known symbol, 404 with the chart error JSON for any other;
// - Financial Modeling Prep: GET /api/v3/earning_calendar and
//   /api/v3/stock_news (`limit` honoured) for a known `apikey`, else 401 with
//   {"Error Message": …};
// - FRED: GET /fred/series/observations, newest observation of a known
//   series for a known `api_key`, else 400 with {"error_code", "error_message"};
// - Databento: GET /v0/metadata.list_datasets with HTTP Basic authentication
//   (the key as user name), else 401 with {"detail": …}.
// Each records its requests (raw target and headers) and can delay its answers.
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

// The decoded value of a query key of a raw request target ("+" is a blank).
std::optional<std::string> query_value(const std::string& target, const std::string& key);

class FakeYahoo : public FakeService {
 public:
  using Json = nlohmann::ordered_json;
  FakeYahoo();

  // The chart's `meta` of a symbol (as decoded from the path); the reply is a
  // whole chart answer around it.
  void set_meta(const std::string& symbol, Json meta);
  // A symbol's whole reply, as it stands.
  void set_reply(const std::string& symbol, FakeReply reply);
  // Every answer waits this long first.
  void set_delay(std::chrono::milliseconds delay);

  // A meta as Yahoo writes it, with these figures.
  static Json meta(const std::string& symbol, double price, double previous_close, const std::string& currency = "USD");
  static std::string chart_body(const Json& meta);
  static FakeReply not_found();

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, FakeReply> replies;
    std::chrono::milliseconds delay{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeFmp : public FakeService {
 public:
  using Json = nlohmann::ordered_json;
  FakeFmp();
  void accept_key(const std::string& key);
  void set_calendar(std::vector<Json> entries);
  void set_news(std::vector<Json> entries);
  void set_delay(std::chrono::milliseconds delay);

  static Json earnings_entry(const std::string& symbol, std::optional<double> eps_estimated, const std::string& time);
  static Json news_entry(const std::string& title, const std::string& site, const std::string& published);

 private:
  struct State {
    std::mutex mutex;
    std::set<std::string> keys;
    std::vector<Json> calendar, news;
    std::chrono::milliseconds delay{0};
  };
  static std::optional<FakeReply> refused(State& state, const LoggedRequest& request);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeFred : public FakeService {
 public:
  FakeFred();
  void accept_key(const std::string& key);
  // The newest observation of a series.
  void set_observation(const std::string& series, const std::string& date, const std::string& value);
  // A series' whole reply, as it stands.
  void set_reply(const std::string& series, FakeReply reply);
  // Each series' answer waits this long first.
  void set_delay(std::chrono::milliseconds delay);

  // {"error_code": …, "error_message": …} with that status.
  static FakeReply error(int status, const std::string& message);

 private:
  struct State {
    std::mutex mutex;
    std::set<std::string> keys;
    std::map<std::string, FakeReply> replies;
    std::chrono::milliseconds delay{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeDatabento : public FakeService {
 public:
  FakeDatabento();
  void accept_key(const std::string& key);
  void set_delay(std::chrono::milliseconds delay);

 private:
  struct State {
    std::mutex mutex;
    std::set<std::string> keys;
    std::chrono::milliseconds delay{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvex::test
