#pragma once
// Whether the exchanges the trader's bots trade on answer at all: one cheap
// public request per exchange, strictly one after another.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/hyperliquid/info_request.hpp"
#include "platform/service_urls.hpp"

namespace korvex::hyperliquid {

// One item of the answer; members in this order on the wire.
struct ExchangeReachability {
  std::string boerse;
  bool erreichbar = false;
};
void to_json(Json& out, const ExchangeReachability& item);

// The probe of one exchange.
struct ProbeRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::optional<Json> body;  // POSTs carry JSON
};

// The probe of exchange `id` (exact, lower case), nothing for an id without
// one. Hyperliquid is always asked on the main net. Sends nothing.
std::optional<ProbeRequest> ping_exchange(std::string_view id);
std::optional<ProbeRequest> ping_exchange(std::string_view id, const platform::ServiceUrls& urls);

struct ProbeSettings {
  platform::ServiceUrls urls;
  std::chrono::milliseconds limit{8'000};  // per probe, until the response head
};

// The exchanges of the accounts that bots use (of all accounts when none
// does), sorted, each once, with whether each answered its probe with 2xx.
// The database lock is held only while collecting the exchanges.
std::expected<std::vector<ExchangeReachability>, std::string> boersen_status(AppState& state);
std::expected<std::vector<ExchangeReachability>, std::string> boersen_status(AppState& state,
                                                                              const ProbeSettings& settings);
// The probing part alone: each exchange of `exchanges` in turn, on one client.
std::expected<std::vector<ExchangeReachability>, std::string> probe_exchanges(std::vector<std::string> exchanges,
                                                                               const ProbeSettings& settings);

}  // namespace korvex::hyperliquid
