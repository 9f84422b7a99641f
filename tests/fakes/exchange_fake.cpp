/*
 * Serves one fixed reply per exchange on that exchange's public probe path, both looked up by id
 * in a constant table. The constructor registers the route, and ids() lists what the table holds,
 * so a new row is enough to add an exchange.
 */
#include "fakes/exchange_fake.hpp"

#include <stdexcept>

namespace korvex::test {

namespace {

// The views point at string literals, which last as long as the program.
struct ExchangeApi {
  std::string_view id;
  std::string_view path;
  std::string_view body;
};

// Each exchange's public time or ping endpoint with a body as it sends it.
constexpr ExchangeApi kApis[] = {
    {"binance", "/fapi/v1/ping", "{}"},
    {"bingx", "/openApi/swap/v2/server/time", R"({"code":0,"msg":"","data":{"serverTime":1734351600123}})"},
    {"bitget", "/api/v2/public/time",
     R"({"code":"00000","msg":"success","requestTime":1734351600123,"data":{"serverTime":"1734351600123"}})"},
    {"bybit", "/v5/market/time",
     R"({"retCode":0,"retMsg":"OK","result":{"timeSecond":"1734351600","timeNano":"1734351600123456789"},)"
     R"("retExtInfo":{},"time":1734351600123})"},
    {"cryptocom", "/exchange/v1/public/get-tickers",
     R"({"id":-1,"method":"public/get-tickers","code":0,"result":{"data":[{"i":"BTCUSD-PERP","h":"102750.0",)"
     R"("l":"99120.5","a":"101250.0","v":"8421.3317","vv":"852963188.52","c":"0.0123","b":"101249.5",)"
     R"("k":"101250.5","oi":"2731.0450","t":1734351600123}]}})"},
    {"gate", "/api/v4/spot/time", R"({"server_time":1734351600123})"},
    {"kucoin", "/api/v1/timestamp", R"({"code":"200000","data":1734351600123})"},
    {"mexc", "/api/v1/contract/ping", R"({"success":true,"code":0,"data":1734351600123})"},
    {"okx", "/api/v5/public/time", R"({"code":"0","msg":"","data":[{"ts":"1734351600123"}]})"},
};

const ExchangeApi& api_of(std::string_view id) {
  for (const auto& api : kApis)
    if (api.id == id) return api;
  // Reached for an id that is not in the table, so constructing such a fake throws.
  throw std::invalid_argument("no fake exchange " + std::string(id));
}

}  // namespace

// The id is copied into the base, not moved, because both lookups after it still read it.
FakeExchange::FakeExchange(std::string id) : FakeService(id), probe_path_(api_of(id).path) {
  const std::string body(api_of(id).body);
  serve("GET", probe_path_, [body](const LoggedRequest&) { return FakeReply::json(body); });
}

const std::vector<std::string>& FakeExchange::ids() {
  // Built on the first call and kept, so the returned reference stays valid; the order is that of
  // the table.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (const auto& api : kApis) v.emplace_back(api.id);
    return v;
  }();
  return all;
}

}  // namespace korvex::test
