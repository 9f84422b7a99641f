#pragma once
// The one way the program asks Hyperliquid's public info endpoint a question
// on behalf of an account, and the helper that adds a dex to a question.
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "platform/service_urls.hpp"

namespace korvex::hyperliquid {

using Json = nlohmann::ordered_json;  // keys keep their insertion order, also on the wire

// Where and how long an info request goes.
struct InfoTarget {
  std::string main_net;  // base addresses, no trailing slash
  std::string test_net;
  std::chrono::milliseconds limit{15'000};

  static InfoTarget from(const platform::ServiceUrls& urls);
};

// POSTs `body` to the main or test net's "/info" and answers the parsed reply
// (a JSON null included) or a German error text: "Hyperliquid nicht
// erreichbar: …" (no response), "Antwort unlesbar: …" (body unreadable or not
// JSON), "Hyperliquid antwortet mit <status>: <first 200 characters>".
// Blocks up to the limit; run it on the worker pool. Never repeats a request.
std::expected<Json, std::string> hyperliquid_info(Json body, bool testnet);
std::expected<Json, std::string> hyperliquid_info(Json body, bool testnet, const InfoTarget& target);

// `body` with its key "dex" set to `dex` (appended when absent, replaced in
// place when present); unchanged when `dex` is empty.
Json with_dex(Json body, std::string_view dex);

}  // namespace korvex::hyperliquid
