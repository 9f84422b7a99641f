/*
 * Drives a trading bot over HTTP: LONG/SHORT signals, control actions and risk settings travel as
 * a JSON POST through post(). A command resolves the bot's name and URL, reads the control
 * password and checks its own input, and a failure in these steps ends it before anything is sent.
 * The answer is then judged twice, by HTTP code and by the reply's status word, since a refusal
 * can come with a 200. A successful start also sets two flags in the settings database.
 */
#include "modules/vps_client/bot_steuerung.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/logging.hpp"
#include "config/setup_flags.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::vps_client {
namespace {

// This text and the next two answer the same reply word, unauthorized; they differ in what they
// tell the user did not happen.
constexpr std::string_view kSignalAbgelehnt =
    "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Kein Trade ausgelöst.";
constexpr std::string_view kSteuerungAbgelehnt = "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung).";
constexpr std::string_view kWerteAbgelehnt =
    "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Die Werte wurden nicht übernommen.";
// Input is trimmed and lower-cased before it is looked up here, so an entry with a capital letter
// would never match. The error text for an unknown action lists the entries in this order.
constexpr std::array<std::string_view, 6> kAktionen = {"start",  "stop", "pause", "reverse", "marge_nachlegen",
                                                       "haelfte_schliessen"};

std::shared_ptr<spdlog::logger> logger() { return log::get(kLogTarget); }

// The reply's member as a text, or nothing.
std::optional<std::string> text_member(const nlohmann::json& reply, std::string_view key) {
  // A missing key and a value of another type, such as null or a number, both count as nothing, so
  // the get below cannot throw a type error.
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(std::string(key));
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// POST of `body` to the URL; the answer, or the command's error text.
std::expected<BotAnswer, std::string> post(const std::string& url, const nlohmann::ordered_json& body,
                                           const SendSettings& send) {
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw out of the command instead.
  platform::HttpRequest request{"POST", url, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
  auto answer = send_with_secret(request, send.limit, send.pinned);
  // Without an answer the error text is built around the URL; other failures pass on their own
  // text. The HTTP code is not judged here, so callers must test it themselves.
  if (!answer) {
    if (answer.error().no_answer) return std::unexpected(unreachable_text(url, answer.error().text));
    return std::unexpected(answer.error().text);
  }
  return std::move(*answer);
}

// The whole 2xx range counts: 204 passes, a redirect such as 302 does not.
bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

void to_json(nlohmann::ordered_json& json, const BotRisiko& risiko) {
  json = nlohmann::ordered_json::object();
  json["leverage"] = risiko.leverage;
  json["reserve_pct"] = risiko.reserve_pct;
  // The key is written in both cases: no maximum becomes null, not a missing member.
  json["max_usdt"] = risiko.max_usdt ? nlohmann::ordered_json(*risiko.max_usdt) : nlohmann::ordered_json();
}

// The direction is trimmed and case-folded: " Long" is checked and logged as LONG and sent as
// long. It is checked before the bot lookup and the password read, so a typo costs neither.
std::expected<std::string, std::string> send_bot_signal(AppState& state, std::int64_t bot_id,
                                                        const std::string& direction, const SendSettings& send) {
  const std::string richtung = platform::to_upper_case(platform::trim_white_space(direction));
  if (richtung != "LONG" && richtung != "SHORT")
    return std::unexpected(fmt::format("Ungültige Richtung „{}“ (erlaubt: LONG, SHORT).", direction));
  auto bot = bot_name_and_url(state, bot_id);
  if (!bot) return std::unexpected(bot.error());
  const std::string url = bot_endpoint_url(bot->second, "control");
  auto secret = read_control_secret();
  if (!secret) return std::unexpected(secret.error());

  nlohmann::ordered_json body;
  body["secret"] = *secret;
  body["action"] = platform::to_lower_case(richtung);
  auto answer = post(url, body, send);
  if (!answer) return std::unexpected(answer.error());

  const auto status = text_member(answer->reply, "status");
  // Tested before the HTTP code, so the password text wins whether the refusal comes with 200 or
  // 401. An empty optional compares unequal, so a reply without a status text passes on to the
  // next check.
  if (status == "unauthorized") return std::unexpected(std::string(kSignalAbgelehnt));
  if (!success(answer->status)) return std::unexpected(describe_bot_http_error(answer->status, answer->reply, bot->first));
  const std::string text = status.value_or("ok");
  logger()->info("VPS {}: manuelles Signal {} — {}", bot->first, richtung, text);
  return text;
}

// Answers the bot's own text, or a sentence built here when the reply has none. Unlike in
// send_bot_signal the HTTP code is judged before the status word: a 401 gets the general HTTP
// error text, and the password text is left for a refusal sent with a 2xx.
std::expected<std::string, std::string> send_bot_control(AppState& state, std::int64_t bot_id,
                                                         const std::string& action, const SendSettings& send) {
  auto bot = bot_name_and_url(state, bot_id);
  if (!bot) return std::unexpected(bot.error());
  auto secret = read_control_secret();
  if (!secret) return std::unexpected(secret.error());
  const std::string aktion = platform::to_lower_case(platform::trim_white_space(action));
  if (std::find(kAktionen.begin(), kAktionen.end(), aktion) == kAktionen.end())
    return std::unexpected(fmt::format("Unbekannter Befehl „{}“. Möglich sind: {}.", aktion, fmt::join(kAktionen, ", ")));

  const std::string url = bot_endpoint_url(bot->second, "control");
  nlohmann::ordered_json body;
  body["secret"] = *secret;
  body["action"] = aktion;
  auto answer = post(url, body, send);
  if (!answer) return std::unexpected(answer.error());
  if (!success(answer->status)) return std::unexpected(describe_bot_http_error(answer->status, answer->reply, bot->first));
  // A wrong password is answered 200 with this status word: not a success.
  if (text_member(answer->reply, "status") == "unauthorized") return std::unexpected(std::string(kSteuerungAbgelehnt));

  std::string text;
  // The mere presence of message decides which member is read. A reply with message null and
  // status ok therefore gives the built sentence, such as "stop an X geschickt" for a bot named X,
  // and not ok.
  const bool has_message = answer->reply.is_object() && answer->reply.contains("message");
  if (has_message) {
    text = text_member(answer->reply, "message").value_or(fmt::format("{} an {} geschickt", aktion, bot->first));
  } else {
    text = text_member(answer->reply, "status").value_or(fmt::format("{} an {} geschickt", aktion, bot->first));
  }
  logger()->info("VPS {}: {} — {}", bot->first, action, text);

  // A refusal may also be worded in the message, so a text containing unauthor in any case leaves
  // the started flags unset.
  if (aktion == "start" && platform::to_lower_case(text).find("unauthor") == std::string::npos) {
    // The bot has already answered at this point, so a lock that cannot be had only skips the
    // flags; the command still returns its text.
    if (auto db = state.db.lock()) {
      config::write_setting_flag(**db, config::kBotGestartet, true);
      config::write_setting_flag(**db, config::bot_gestartet_key(bot_id), true);
    }
  }
  return text;
}

// Returns the values the bot reports, each replaced by the one sent when the reply has no usable
// number for it. The range check runs before the POST, so rejected values never reach the bot.
std::expected<BotRisiko, std::string> push_bot_config(AppState& state, std::int64_t bot_id, std::uint32_t leverage,
                                                      double reserve_pct, std::optional<double> max_usdt,
                                                      const SendSettings& send) {
  auto bot = bot_name_and_url(state, bot_id);
  if (!bot) return std::unexpected(bot.error());
  auto secret = read_control_secret();
  if (!secret) return std::unexpected(secret.error());
  if (auto checked = check_bot_config(leverage, reserve_pct, max_usdt); !checked)
    return std::unexpected(checked.error());

  const std::string url = bot_endpoint_url(bot->second, "config");
  nlohmann::ordered_json body;
  body["secret"] = *secret;
  body["leverage"] = leverage;
  body["reserve_pct"] = reserve_pct;
  body["max_usdt"] = max_usdt ? nlohmann::ordered_json(*max_usdt) : nlohmann::ordered_json();
  auto answer = post(url, body, send);
  if (!answer) return std::unexpected(answer.error());
  if (!success(answer->status)) return std::unexpected(describe_bot_http_error(answer->status, answer->reply, bot->first));
  // The service answers a refused change with 200 and its status word.
  const auto status = text_member(answer->reply, "status");
  if (status == "unauthorized") return std::unexpected(std::string(kWerteAbgelehnt));
  if (status == "fehler") {
    // The reason is quoted only when it is a text; a detail of another type gives the plain
    // sentence.
    const auto detail = text_member(answer->reply, "detail");
    return std::unexpected(detail ? fmt::format("Der Bot hat die Werte nicht übernommen ({}).", *detail)
                                  : std::string("Der Bot hat die Werte nicht übernommen."));
  }

  // A value that is not finite counts as absent: it cannot be a setting.
  auto finite = [&](std::string_view key) -> std::optional<double> {
    auto value = number_from_keys(answer->reply, {key});
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
  };
  BotRisiko risiko;
  // Casting a double outside the range of uint32_t is undefined, hence the clamp first; finite()
  // has already dropped NaN, which clamp would let through. A reported 5.9 becomes 5, -3 becomes
  // 0, and a missing value keeps the leverage that was sent.
  if (auto value = finite("leverage"))
    risiko.leverage = static_cast<std::uint32_t>(std::trunc(std::clamp(*value, 0.0, 4294967295.0)));
  else
    risiko.leverage = leverage;
  risiko.reserve_pct = finite("reserve_pct").value_or(reserve_pct);
  // Without a finite number in the reply the limit that was sent stands, and that may itself be no
  // maximum.
  if (auto value = finite("max_usdt"))
    risiko.max_usdt = value;
  else
    risiko.max_usdt = max_usdt;

  logger()->info("VPS {}: Hebel {}, Reserve {} %, Max {} übertragen", bot->first, risiko.leverage, risiko.reserve_pct,
                 risiko.max_usdt ? fmt::format("{} USDC", *risiko.max_usdt) : std::string("ohne Obergrenze"));
  return risiko;
}

}  // namespace korvex::vps_client
