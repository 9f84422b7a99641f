/*
 * Gathers what a request to a bot needs and sends it under certificate pinning. A caller looks up
 * name and base URL, joins the endpoint, has the password added as headers and passes the request
 * to send_with_secret, which answers with status, parsed body and raw bytes or with a
 * BotSendFailure. That failure's flag decides whether the caller words the text as unreachable or
 * shows it as it stands. A Runde takes password and pins from the store once, so a series of
 * requests shares them. The other functions judge replies and settings without any network access.
 */
#include "modules/vps_client/bot_requests.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "db/connection.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/basic_auth.hpp"
#include "platform/url_parts.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::vps_client {
namespace {

using Clock = std::chrono::steady_clock;

// The whole text as a floating-point number: decimal or exponent form, an
// optional sign, or inf/infinity/nan in any letter case.
std::optional<double> parse_number(std::string_view text) {
  // from_chars takes no leading plus, so one is removed here. The second sign check is needed
  // because "+-5" would otherwise read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // A lone "+" ends up empty here and is no number.
  if (text.empty()) return std::nullopt;
  double value = 0;
  // The end pointer has to reach the end of the text: "12.5" gives 12.5, "12.5x" gives nothing. A
  // value beyond double's range such as "1e999" sets the error code and gives nothing too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "nan(…)"; the payload form is not a number here.
  if (error != std::errc() || end != text.data() + text.size() || text.find('(') != std::string_view::npos)
    return std::nullopt;
  return value;
}

// Parses without exceptions; a body that is not JSON becomes null, which the readers below treat
// like an object without the wanted key.
nlohmann::json reply_json(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// What remains of the shared limit. A deadline already passed still yields 1 ms, so a client is
// not built with a zero or negative limit.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

BotSendFailure no_answer(const PinnedClient& client, const platform::HttpFailure& failure) {
  // The verifier's own reason says more than the TLS layer's generic text.
  return {true, client.refusal_reason().value_or(failure.message)};
}

// True only for an http URL that is_allowed_bot_url accepts as well; an unparsable URL gives false
// and goes on to the https path.
bool is_plain_local(std::string_view url) {
  const auto parts = platform::parse_url(url);
  return parts && parts->scheme == "http" && is_allowed_bot_url(url);
}

}  // namespace

std::expected<std::pair<std::string, std::string>, std::string> bot_name_and_url(AppState& state,
                                                                                  std::int64_t bot_id) {
  // The lock's result stays in scope until the return, so the query runs under it and callers
  // start their network request after it is gone.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto row = db::catch_sqlite([&]() -> std::optional<std::pair<std::string, std::string>> {
    auto& query = (*db)->cached("SELECT name, base_url FROM bot_instances WHERE id = ?1");
    query.bind(1, bot_id);
    std::optional<std::pair<std::string, std::string>> found;
    if (query.executeStep()) found.emplace(query.getColumn(0).getString(), query.getColumn(1).getString());
    // The statement is cached and used again, so it is reset once both columns have been copied
    // into strings.
    query.reset();
    return found;
  });
  // A failed query and a missing row give the same text.
  if (!row || !*row) return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
  return std::move(**row);
}

// "base//" with "status" gives "base/status". The path is appended as it is and so must come
// without a leading slash.
std::string bot_endpoint_url(std::string_view base_url, std::string_view path) {
  std::string_view base = platform::trim_white_space(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/" + std::string(path);
}

std::expected<std::string, std::string> read_control_secret() {
  auto stored = credential_store::read_credential("vps_control_secret");
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(std::string(kKeinSteuerPasswort));
  // The view points into the stored text, so the function returns a copy. A password of nothing
  // but white space counts as none.
  const std::string_view secret = platform::trim_white_space(**stored);
  if (secret.empty()) return std::unexpected(std::string(kKeinSteuerPasswort));
  return std::string(secret);
}

// Reads the credential store on each call; within a round use the overload that takes the password
// already read.
platform::HttpRequest add_bot_auth(platform::HttpRequest request) {
  return add_bot_auth(std::move(request), read_control_secret());
}

// Appends to the headers without looking for existing ones, so call it once per request. An error
// in `secret` is dropped here and the request goes out without credentials.
platform::HttpRequest add_bot_auth(platform::HttpRequest request,
                                   const std::expected<std::string, std::string>& secret) {
  if (!secret) return request;
  request.headers.emplace_back("X-Control-Secret", *secret);
  request.headers.emplace_back("Authorization", platform::basic_authorization("app", *secret));
  return request;
}

Runde Runde::lesen(const std::vector<std::string>& base_urls) {
  // A password that could not be read does not stop the round: the error is kept in
  // steuer_passwort, and add_bot_auth then adds no headers.
  Runde runde{read_control_secret(), {}};
  runde.options.pins = read_pins(base_urls);
  // Sessions live as long as the round: the next one starts with full handshakes.
  runde.options.sitzungen = platform::TlsSessionCache::create();
  return runde;
}

std::string describe_bot_http_error(long status, const nlohmann::json& reply, std::string_view bot_name) {
  std::string detail;
  if (reply.is_object()) {
    // Only a text is taken over as detail; with a list, an object or no such key the message
    // simply has no bracketed part.
    if (auto it = reply.find("detail"); it != reply.end() && it->is_string())
      detail = " (" + it->get<std::string>() + ")";
  }
  if (status == 403)
    return fmt::format(
        "Der Bot weist das Steuer-Passwort zurück{}. Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem "
        "CONTROL_SECRET des Bots überein?",
        detail);
  if (status == 404)
    return fmt::format(
        "„{}“ kennt diesen Befehl nicht{}. Meist stimmt die Adresse des Bots nicht — ein Bot, den die App "
        "eingerichtet hat, kennt alle Befehle der App.",
        bot_name, detail);
  const std::string_view phrase = platform::reason_phrase(status);
  return fmt::format("Der Bot antwortet mit {} {}{}.", status, phrase.empty() ? "<unknown status code>" : phrase,
                     detail);
}

// The order of the keys is their priority, but an unusable value does not end the search: with
// entry_px null and entry "12.5", the result is 12.5.
std::optional<double> number_from_keys(const nlohmann::json& reply, const std::vector<std::string_view>& keys) {
  if (!reply.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = reply.find(std::string(key));
    if (it == reply.end()) continue;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
      if (auto value = parse_number(platform::trim_white_space(it->get_ref<const std::string&>()))) return value;
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> check_bot_config(std::uint32_t leverage, double reserve,
                                                  std::optional<double> maximum) {
  if (leverage < 1 || leverage > 20) return std::unexpected(fmt::format("Hebel {} liegt außerhalb von 1–20.", leverage));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(reserve >= 0.0 && reserve <= 90.0))
    return std::unexpected(fmt::format("Reserve {:.1f} % liegt außerhalb von 0–90 %.", reserve));
  // No maximum passes unchecked; infinity is refused although it is greater than zero.
  if (maximum && !(std::isfinite(*maximum) && *maximum > 0.0))
    return std::unexpected(
        std::string("Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."));
  return {};
}

std::string unreachable_text(std::string_view url, std::string_view reason) {
  return fmt::format("Bot nicht erreichbar ({}): {}", url, reason);
}

std::expected<BotAnswer, BotSendFailure> send_with_secret(const platform::HttpRequest& request,
                                                          std::chrono::milliseconds limit, PinnedOptions options) {
  // Fixed once, before anything is built, so that up to three attempts share the limit: if the
  // first uses 1200 of 5000 ms, the probe gets at most 3800.
  const auto deadline = Clock::now() + limit;
  if (is_plain_local(request.url)) {
    platform::HttpClientOptions plain;
    plain.limit = limit;
    auto client = platform::HttpClient::create(std::move(plain));
    if (!client) return std::unexpected(BotSendFailure{false, client.error()});
    auto answer = client->send(request);
    if (!answer) return std::unexpected(BotSendFailure{true, answer.error().message});
    // Braces evaluate from left to right, so the body is parsed before it is moved away. Swapping
    // the members would parse an emptied string.
    return BotAnswer{answer->status, reply_json(answer->body), std::move(answer->body)};
  }
  if (!is_allowed_bot_url(request.url)) return std::unexpected(BotSendFailure{false, std::string(kNurHttps)});

  // Two sets of options from here on: `strict` for clients that carry the password, `options` for
  // the probe, where first contact is allowed.
  PinnedOptions strict = options;
  strict.erstkontakt_erlaubt = false;
  auto client = build_pinned_client(request.url, left_until(deadline), strict);
  if (!client) return std::unexpected(BotSendFailure{false, client.error()});
  auto answer = client->client.send(request);

  // Only a refusal for the missing confirmation leads to the probe. Timeouts and other refusals
  // fall through to the failure below.
  if (!answer && client->first_contact && client->refusal_reason() == kNochNichtBestaetigt) {
    // First contact with a certificate the anchors do not vouch for: learn
    // the pin from an answer that carries nothing worth stealing.
    options.erstkontakt_erlaubt = true;
    auto probe_client = build_pinned_client(request.url, left_until(deadline), options);
    if (!probe_client) return std::unexpected(BotSendFailure{false, probe_client.error()});
    // A plain GET even when the request itself is a POST, so the bot is not made to act twice. The
    // status is not looked at: a 401 serves as well as a 200.
    auto probe = probe_client->client.send({"GET", request.url, std::nullopt, {}});
    // A head without a readable body is an answer too.
    if (!probe && !probe.error().head_arrived) return std::unexpected(no_answer(*probe_client, probe.error()));
    // Storing comes before sending, because the next client has to find this pin in the store; if
    // it fails, the request is given up.
    auto stored = store_seen_pin(*probe_client);
    if (!stored)
      return std::unexpected(BotSendFailure{
          false, "Der Fingerabdruck des Bot-Servers ließ sich nicht speichern (" + stored.error() +
                     ") – aus Sicherheit wird das Steuer-Passwort nicht gesendet."});
    strict.pins.reset();  // the round read the store before this pin was stored
    client = build_pinned_client(request.url, left_until(deadline), strict);
    if (!client) return std::unexpected(BotSendFailure{false, client.error()});
    answer = client->client.send(request);
  }
  // After a first contact `client` is the rebuilt one, so the reason given belongs to the last
  // attempt.
  if (!answer) return std::unexpected(no_answer(*client, answer.error()));
  return BotAnswer{answer->status, reply_json(answer->body), std::move(answer->body)};
}

}  // namespace korvex::vps_client
