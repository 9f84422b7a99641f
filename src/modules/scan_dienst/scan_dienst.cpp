/*
 * Turns a request to the scan service into either a reply object marked ok or one text fit to
 * show. It passes through building the client, sending, parsing and the check of `ok`, and the
 * first stage that fails decides the text.
 */
#include "modules/scan_dienst/scan_dienst.hpp"

#include <fmt/format.h>

#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::scan_dienst {

std::string unlesbar(long status) {
  const auto phrase = platform::reason_phrase(status);
  return fmt::format("Korvex·Scan hat unlesbar geantwortet ({} {}).", status,
                     phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

std::expected<Json, std::string> scan_dienst_anfrage(std::string_view base_url, std::string_view path, Json body,
                                                      std::chrono::seconds limit) {
  auto client = vps_client::build_service_client(limit);
  if (!client) return std::unexpected(client.error());

  platform::HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}{}{}", base_url, kPrefix, path);
  // The replace handler sends invalid UTF-8 as U+FFFD; with the default one dump would throw.
  request.json_body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto reply = client->send(request);
  if (!reply) {
    // A head without a readable body (cut off, over the cap, time up while
    // reading) is an unreadable answer; anything earlier is no answer at all.
    if (reply.error().head_arrived) return std::unexpected(unlesbar(reply.error().status));
    return std::unexpected(std::string(kNichtErreichbar));
  }

  // Broken JSON gives a discarded value instead of an exception. The status is not consulted
  // first, so a JSON refusal keeps its own text.
  Json value = Json::parse(reply->body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(unlesbar(reply->status));

  if (value.is_object()) {
    const auto ok = value.find("ok");
    // Only the boolean counts: 1 or "true" falls through to the refusal texts.
    if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return value;
    const auto text = value.find("text");
    if (text != value.end() && text->is_string()) return std::unexpected(text->get<std::string>());
  }
  return std::unexpected(std::string(kAbgelehnt));
}

const std::string& scan_basis() { return platform::service_urls().url(platform::Service::scan); }

bool lauf_id_pruefen(std::string_view lauf) {
  // The size is compared first, so front() is not reached for an empty text.
  if (lauf.size() != 25 || lauf.front() != 's') return false;
  for (const char c : lauf.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace korvex::scan_dienst
