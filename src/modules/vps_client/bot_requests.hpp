#pragma once
// What every request to a bot needs: the bot's name and address from the
// registry, the request URL, the control password, the bot's credentials on
// GET requests, the German texts of refused requests, and the one way a
// request that carries the password is sent.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"

namespace korvex::vps_client {

// Log target of this module.
inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::vps_client";

inline constexpr std::string_view kKeinSteuerPasswort = "Kein Steuer-Passwort hinterlegt. Bots → VPS-Verbindung.";
inline constexpr std::string_view kNurHttps = "Die Adresse muss mit https:// beginnen.";

// (name, base URL) of the bot, or "Den Bot mit der Nummer {id} gibt es nicht." /
// the poisoned-lock text.
std::expected<std::pair<std::string, std::string>, std::string> bot_name_and_url(AppState& state,
                                                                                  std::int64_t bot_id);

// The base URL trimmed, without trailing slashes, "/", path.
std::string bot_endpoint_url(std::string_view base_url, std::string_view path);

// The stored control password, trimmed; the store's text, or
// `kKeinSteuerPasswort` when none is stored.
std::expected<std::string, std::string> read_control_secret();

// Adds `X-Control-Secret` and HTTP Basic (user "app") when a password is
// stored; otherwise the request stays as it is (the bot then answers 401).
platform::HttpRequest add_bot_auth(platform::HttpRequest request);
// The same with the password already read (`read_control_secret`'s answer).
platform::HttpRequest add_bot_auth(platform::HttpRequest request,
                                   const std::expected<std::string, std::string>& secret);

// What a round of requests to several bots reads from the store once, before
// the first request: the control password and the pins of the bots' hosts;
// and the TLS sessions the bots' servers hand over, for the round's later
// connections to resume. Nothing outlives the round; the next one reads the
// store again.
struct Runde {
  std::expected<std::string, std::string> steuer_passwort;
  PinnedOptions options;  // with the round's pins

  static Runde lesen(const std::vector<std::string>& base_urls);
};

// The German text of a refused request (403, 404, any other status).
std::string describe_bot_http_error(long status, const nlohmann::json& reply, std::string_view bot_name);

// The first of `keys` whose value is a JSON number, or a text that trimmed
// reads whole as a floating-point number ("inf" and "nan" included).
std::optional<double> number_from_keys(const nlohmann::json& reply, const std::vector<std::string_view>& keys);

// Range checks of the risk settings, in order: leverage, reserve, maximum.
std::expected<void, std::string> check_bot_config(std::uint32_t leverage, double reserve,
                                                  std::optional<double> maximum);

// An HTTP answer of a bot: its status and its body as JSON (null when the
// body is not JSON).
struct BotAnswer {
  long status = 0;
  nlohmann::json reply;
  std::string body;  // the bytes as received, for callers with a stricter reader
};

struct BotSendFailure {
  bool no_answer = false;  // true: nothing came back; `text` is the reason for "Bot nicht erreichbar"
  std::string text;        // otherwise the caller's error text as it stands
};

// Sends a request that carries the control password. The password reaches
// only a server whose certificate validates against the anchors or equals
// the stored pin: on a first contact the pin is taken from an answer to a
// GET of the same URL without credentials or body, stored, and only then is
// the request sent, on a fresh client with the pin in force. Plain http to
// localhost needs no certificate. `limit` covers everything.
std::expected<BotAnswer, BotSendFailure> send_with_secret(const platform::HttpRequest& request,
                                                          std::chrono::milliseconds limit,
                                                          PinnedOptions options = {});

// "Bot nicht erreichbar ({url}): {reason}".
std::string unreachable_text(std::string_view url, std::string_view reason);

}  // namespace korvex::vps_client
