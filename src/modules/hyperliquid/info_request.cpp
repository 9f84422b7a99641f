/*
 * Sends one question to the info endpoint as a JSON POST and turns the outcome into parsed JSON or
 * an error text. The two-argument call fills in the configured addresses and passes on to the
 * three-argument one, which builds a new HTTP client for each request. Transport, status and
 * parsing are checked in that order, so the text names the first stage that failed.
 */
#include "modules/hyperliquid/info_request.hpp"

#include <fmt/format.h>

#include <utility>

#include "platform/http_client.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::hyperliquid {

namespace {

constexpr std::size_t kErrorBodyCharacters = 200;

}  // namespace

InfoTarget InfoTarget::from(const platform::ServiceUrls& urls) {
  return InfoTarget{urls.url(platform::Service::hyperliquid), urls.url(platform::Service::hyperliquid_test)};
}

std::expected<Json, std::string> hyperliquid_info(Json body, bool testnet) {
  return hyperliquid_info(std::move(body), testnet, InfoTarget::from(platform::service_urls()));
}

std::expected<Json, std::string> hyperliquid_info(Json body, bool testnet, const InfoTarget& target) {
  platform::HttpClientOptions options;
  options.limit = target.limit;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());

  platform::HttpRequest request;
  request.method = "POST";
  request.url = (testnet ? target.test_net : target.main_net) + "/info";
  // Invalid UTF-8 in a string is sent as U+FFFD; the default handler would throw here, outside the
  // try block.
  request.json_body = body.dump(-1, ' ', false, Json::error_handler_t::replace);

  auto response = client->send(request);
  if (!response) {
    const auto& failure = response.error();
    if (!failure.head_arrived) return std::unexpected("Hyperliquid nicht erreichbar: " + failure.message);
    return std::unexpected("Antwort unlesbar: " + failure.message);
  }
  const std::string text = platform::decode_utf8_lossy_owned(std::move(response->body));
  // Checked before parsing, so an error page that is not JSON is still reported with its status.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(fmt::format("Hyperliquid antwortet mit {}: {}", response->status,
                                       platform::utf8_prefix(text, kErrorBodyCharacters)));
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("Antwort unlesbar: ") + e.what());
  }
}

Json with_dex(Json body, std::string_view dex) {
  if (dex.empty()) return body;
  // A null body becomes an object here. Arrays and scalars pass unchanged, since a text key on
  // them would throw.
  if (body.is_object() || body.is_null()) body["dex"] = std::string(dex);  // ordered_json keeps an existing key's place
  return body;
}

}  // namespace korvex::hyperliquid
