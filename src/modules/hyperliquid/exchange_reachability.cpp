/*
 * Checks which exchanges answer, in two stages: boersen_status collects their ids under the
 * database lock, then probe_exchanges sends the requests after its release. ping_exchange turns an
 * id into a request by way of a fixed table. A probe that fails makes its item false; only a
 * failure to read the ids or to create the client fails the whole call.
 */
#include "modules/hyperliquid/exchange_reachability.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "db/connection.hpp"
#include "modules/hyperliquid/bot_exchanges.hpp"
#include "platform/http_client.hpp"

namespace korvex::hyperliquid {

namespace {

using platform::Service;

struct Probe {
  std::string_view id;
  Service host;
  std::string_view method;
  std::string_view path;
};

// The size must match the rows: too few rows would leave entries with an empty id, which an empty
// exchange name would match.
constexpr std::array<Probe, 10> kProbes = {{
    {"binance", Service::binance, "GET", "/fapi/v1/ping"},
    {"bybit", Service::bybit, "GET", "/v5/market/time"},
    {"okx", Service::okx, "GET", "/api/v5/public/time"},
    {"bitget", Service::bitget, "GET", "/api/v2/public/time"},
    {"mexc", Service::mexc, "GET", "/api/v1/contract/ping"},
    {"kucoin", Service::kucoin, "GET", "/api/v1/timestamp"},
    {"gate", Service::gate, "GET", "/api/v4/spot/time"},
    {"bingx", Service::bingx, "GET", "/openApi/swap/v2/server/time"},
    {"cryptocom", Service::cryptocom, "GET", "/exchange/v1/public/get-tickers?instrument_name=BTCUSD-PERP"},
    {"hyperliquid", Service::hyperliquid, "POST", "/info"},
}};

bool answers(const platform::HttpClient& client, const ProbeRequest& probe) {
  platform::HttpRequest request;
  request.method = probe.method;
  request.url = probe.url;
  if (probe.body) request.json_body = probe.body->dump();
  auto response = client.send(request);
  // No response and a status outside 200 to 299 count alike, so an exchange that replies with 429
  // is reported as not reachable.
  return response && response->status >= 200 && response->status <= 299;
}

}  // namespace

void to_json(Json& out, const ExchangeReachability& item) {
  out = Json::object();
  out["boerse"] = item.boerse;
  out["erreichbar"] = item.erreichbar;
}

std::optional<ProbeRequest> ping_exchange(std::string_view id) { return ping_exchange(id, platform::service_urls()); }

std::optional<ProbeRequest> ping_exchange(std::string_view id, const platform::ServiceUrls& urls) {
  for (const auto& probe : kProbes) {
    if (probe.id != id) continue;
    ProbeRequest request{std::string(probe.method), urls.url(probe.host) + std::string(probe.path), std::nullopt};
    // Hyperliquid's is the one POST row; its body is {"type":"meta"}.
    if (probe.method == "POST") request.body = Json{{"type", "meta"}};
    return request;
  }
  return std::nullopt;
}

std::expected<std::vector<ExchangeReachability>, std::string> boersen_status(AppState& state) {
  return boersen_status(state, ProbeSettings{platform::service_urls()});
}

std::expected<std::vector<ExchangeReachability>, std::string> boersen_status(AppState& state,
                                                                              const ProbeSettings& settings) {
  std::vector<std::string> exchanges;
  {
    auto connection = state.db.lock();
    if (!connection) return std::unexpected(connection.error());
    auto collected = exchanges_of_bot_accounts(**connection);
    if (!collected) return std::unexpected(collected.error());
    exchanges = std::move(*collected);
    // unique removes only neighbouring repeats, so the sort must come first: bybit, binance, bybit
    // becomes binance, bybit, bybit and then binance, bybit.
    std::sort(exchanges.begin(), exchanges.end());
    exchanges.erase(std::unique(exchanges.begin(), exchanges.end()), exchanges.end());
  }  // no network wait under the lock
  return probe_exchanges(std::move(exchanges), settings);
}

std::expected<std::vector<ExchangeReachability>, std::string> probe_exchanges(std::vector<std::string> exchanges,
                                                                               const ProbeSettings& settings) {
  // Nothing to ask, so no client is created and its creation cannot fail the call.
  if (exchanges.empty()) return std::vector<ExchangeReachability>{};

  platform::HttpClientOptions options;
  // The limit holds for each probe and they run in turn: ten distinct exchanges that all time out
  // at the default 8 s take about 80 s.
  options.limit = settings.limit;
  options.head_only = true;  // the body of a probe reply is never read
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());

  std::vector<ExchangeReachability> items;
  items.reserve(exchanges.size());
  for (auto& id : exchanges) {
    auto probe = ping_exchange(id, settings.urls);
    // An id without a table row sends nothing and is listed as not reachable.
    const bool reached = probe && answers(*client, *probe);
    // The id is moved out only now, after the lookup has used it; the probe holds strings of its
    // own.
    items.push_back({std::move(id), reached});
  }
  return items;
}

}  // namespace korvex::hyperliquid
