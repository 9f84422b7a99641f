/*
 * Fetches a bot's status and turns the reply into one of two shapes. The strict path reads the raw
 * body into RawStatus and fails with a text when a field does not fit. The page's path fills
 * VpsBotStatus from whatever usable values it finds, accepting several key names, and to_json
 * writes that with a fixed set of keys. Both send through send_with_secret and check the HTTP
 * status before they look at the body, so an error page is reported by its status and not as
 * unreadable JSON.
 */
#include "modules/vps_client/bot_status.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "app/strict_json.hpp"
#include "app/utc_time.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::vps_client {
namespace {

using nlohmann::json;
using strict_json::RecordReader;
namespace arg = argument_detail;

// A price as decimal text: a text as it stands, a number as its shortest
// text. Bots on some exchanges send numbers here.
std::expected<std::string, std::string> read_price_text(const json& value) {
  // A text is not checked for being a number; it is passed on with the digits the bot sent,
  // without a detour through double.
  if (value.is_string()) return value.get<std::string>();
  // The unsigned test must come first, since is_number_integer is true for unsigned values too:
  // 18446744073709551615 read as int64 would come out as -1.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    // The shortest form of a double needs at most 24 characters, so 32 suffice. 0.1 becomes "0.1"
    // and 1e23 becomes "1e+23".
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
    if (error == std::errc()) return std::string(buffer, end);
  }
  return std::unexpected(invalid_type(value, "a string or a number"));
}

// Reader for the nested `zirpel` object, in the form RecordReader expects of a field reader.
std::expected<ZirpelStand, std::string> read_zirpel(const json& value) {
  auto fields = RecordReader::open(value, "struct ZirpelStand");
  if (!fields) return std::unexpected(fields.error());
  ZirpelStand stand;
  fields->defaulted("angemeldet", stand.angemeldet, arg::read_bool);
  // The field reads above are not checked one by one; finish() is where a failed record is
  // noticed, so it must be called before the result is used.
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return stand;
}

std::expected<BotLogEntry, std::string> read_log_entry(const json& value) {
  auto fields = RecordReader::open(value, "struct BotLogEntry");
  if (!fields) return std::unexpected(fields.error());
  BotLogEntry entry;
  fields->required("time", entry.time, arg::read_text)
      .required("msg", entry.msg, arg::read_text)
      .required("type", entry.type, arg::read_text);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return entry;
}

// Gives the list reader the signature of a field reader, so that raw_status_from can name it for
// `log`.
std::expected<std::vector<BotLogEntry>, std::string> read_log(const json& value) {
  return strict_json::read_list(value, read_log_entry);
}

// A member that is a text, trimmed; nothing when absent, no text or blank.
std::optional<std::string> trimmed_text(const json& reply, std::string_view key, bool upper = false) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  // Numbers are not turned into text: a symbol sent as 5 counts as absent.
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  const std::string_view text = platform::trim_white_space(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The view points into the reply, so both branches hand out a string of their own.
  return upper ? platform::to_upper_case(text) : std::string(text);
}

// Only a JSON true counts. The text "true", the number 1 and a missing key all give false.
bool is_true(const json& reply, std::string_view key) {
  if (!reply.is_object()) return false;
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// JSON has no form for infinity or NaN, yet number_from_keys can deliver them from texts such as
// "inf"; they become null here.
nlohmann::ordered_json number_or_null(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}
// A missing text is written as null and its key stays in the output, so the page finds the same
// keys whatever the bot sent.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// Any 2xx counts; a redirect such as 302 is treated as a refusal.
bool success(long status) { return status >= 200 && status <= 299; }

// Used by both status paths. A status without a known phrase gets a placeholder, so the sentence
// never ends after the bare number.
std::string answers_with(long status) {
  const std::string_view phrase = platform::reason_phrase(status);
  return fmt::format("Bot antwortet mit {} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BotLogEntry& entry) {
  // Replaces whatever `out` held; the ordered type then keeps the keys in the order they are
  // assigned.
  out = nlohmann::ordered_json::object();
  out["time"] = entry.time;
  out["msg"] = entry.msg;
  out["type"] = entry.type;
}

std::expected<RawStatus, std::string> raw_status_from(const json& value) {
  auto fields = RecordReader::open(value, "struct RawStatus");
  if (!fields) return std::unexpected(fields.error());
  RawStatus status;
  // Each line binds a key to its member and the reader for its type. The two prices go through
  // read_price_text because bots send them as text or as number; the remaining figures must be
  // JSON numbers. A new field needs its member in RawStatus and a line here.
  fields->defaulted("running", status.running, arg::read_bool)
      .defaulted("paused", status.paused, arg::read_bool)
      .optional("position", status.position, arg::read_text)
      .optional("entry", status.entry, read_price_text)
      .defaulted("balance", status.balance, arg::read_f64)
      .optional("waehrung", status.waehrung, arg::read_text)
      .optional("heartbeat", status.heartbeat, arg::read_text)
      .defaulted("log", status.log, read_log)
      .optional("size", status.size, arg::read_f64)
      .optional("liq_price", status.liq_price, read_price_text)
      .optional("pnl_usdt", status.pnl_usdt, arg::read_f64)
      .optional("pnl_pct", status.pnl_pct, arg::read_f64)
      .optional("symbol", status.symbol, arg::read_text)
      .optional("leverage", status.leverage, arg::read_u32)
      .optional("sl_pct", status.sl_pct, arg::read_f64)
      .optional("reserve_pct", status.reserve_pct, arg::read_f64)
      .optional("timeframe", status.timeframe, arg::read_text)
      .optional("zirpel", status.zirpel, read_zirpel);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return status;
}

std::expected<RawStatus, std::string> read_raw_status(std::string_view body) {
  auto value = strict_json::parse(body);
  if (!value) return std::unexpected(value.error());
  return raw_status_from(*value);
}

std::optional<std::string> normalize_position(const json& reply) {
  // Upper-casing comes before the comparison, so " flat " and "None" also mean no position, while
  // " long " comes back as "LONG". Any other word is passed on unchecked.
  auto position = trimmed_text(reply, "position", true);
  if (!position || *position == "KEIN TRADE" || *position == "NONE" || *position == "FLAT") return std::nullopt;
  return position;
}

// Takes any JSON value: for null or an array the helpers find nothing, which leaves the flags
// false, leverage and reserve 0 and the optional members empty.
VpsBotStatus vps_bot_status_from(const json& reply, std::string timestamp) {
  VpsBotStatus status;
  status.symbol = trimmed_text(reply, "symbol", true);
  status.running = is_true(reply, "running");
  status.paused = is_true(reply, "paused");
  status.position = normalize_position(reply);
  // Bots name the same figure differently, and the first usable key wins: with entry_px missing
  // and entry_price 100, entry_px becomes 100.
  status.entry_px = number_from_keys(reply, {"entry_px", "entry", "entry_price"});
  status.size = number_from_keys(reply, {"size", "position_size"});
  status.pnl = number_from_keys(reply, {"pnl", "pnl_usdt", "unrealized_pnl"});
  // Leverage and reserve are no optionals, so a missing value shows as 0 and cannot be told from a
  // 0 the bot sent.
  status.leverage = number_from_keys(reply, {"leverage"}).value_or(0.0);
  status.reserve_pct = number_from_keys(reply, {"reserve_pct", "reserve"}).value_or(0.0);
  status.sl_pct = number_from_keys(reply, {"sl_pct"});
  status.timeframe = trimmed_text(reply, "timeframe");
  status.margin_mode = trimmed_text(reply, "margin_mode");
  status.boerse = trimmed_text(reply, "boerse");
  status.balance = number_from_keys(reply, {"balance"});
  status.waehrung = trimmed_text(reply, "waehrung", true);
  status.heartbeat = trimmed_text(reply, "heartbeat");
  status.liq_price = number_from_keys(reply, {"liq_price", "liquidation_price", "liq"});
  status.pnl_pct = number_from_keys(reply, {"pnl_pct", "pnl_percent"});
  if (reply.is_object()) {
    // Copied whole, without looking inside. Anything but an object leaves the member null, and the
    // page receives null.
    if (auto it = reply.find("pruefung"); it != reply.end() && it->is_object()) status.pruefung = *it;
  }
  status.timestamp = std::move(timestamp);
  return status;
}

// The key names and their order are what the page receives. Flags, pruefung and timestamp are
// written directly; the rest pass through the null helpers.
void to_json(nlohmann::ordered_json& out, const VpsBotStatus& status) {
  out = nlohmann::ordered_json::object();
  out["symbol"] = text_or_null(status.symbol);
  out["running"] = status.running;
  out["paused"] = status.paused;
  out["position"] = text_or_null(status.position);
  out["entry_px"] = number_or_null(status.entry_px);
  out["size"] = number_or_null(status.size);
  out["pnl"] = number_or_null(status.pnl);
  out["leverage"] = number_or_null(status.leverage);
  out["reserve_pct"] = number_or_null(status.reserve_pct);
  out["sl_pct"] = number_or_null(status.sl_pct);
  out["timeframe"] = text_or_null(status.timeframe);
  out["margin_mode"] = text_or_null(status.margin_mode);
  out["boerse"] = text_or_null(status.boerse);
  out["balance"] = number_or_null(status.balance);
  out["waehrung"] = text_or_null(status.waehrung);
  out["heartbeat"] = text_or_null(status.heartbeat);
  out["liq_price"] = number_or_null(status.liq_price);
  out["pnl_pct"] = number_or_null(status.pnl_pct);
  out["pruefung"] = status.pruefung;
  out["timestamp"] = status.timestamp;
}

namespace {

// Shared end of both fetch_bot_status overloads, which differ only in where password and options
// come from.
std::expected<RawStatus, std::string> raw_status_of(const platform::HttpRequest& request,
                                                    std::chrono::milliseconds limit, PinnedOptions options) {
  auto answer = send_with_secret(request, limit, std::move(options));
  if (!answer) {
    // Only a missing answer gets this prefix; the other failure texts are complete sentences
    // already.
    if (answer.error().no_answer) return std::unexpected("Bot nicht erreichbar: " + answer.error().text);
    return std::unexpected(answer.error().text);
  }
  if (!success(answer->status)) return std::unexpected(answers_with(answer->status));
  // Reads the raw bytes and not `answer->reply`: there a broken body has already become null, and
  // the strict reader's reason would be lost.
  auto status = read_raw_status(answer->body);
  if (!status) return std::unexpected("Antwort unlesbar: " + status.error());
  return status;
}

}  // namespace

std::expected<RawStatus, std::string> fetch_bot_status(std::string_view base_url, std::chrono::milliseconds limit,
                                                       PinnedOptions options) {
  // The base URL is used exactly as passed, without the trimming of bot_endpoint_url, so it should
  // come without a trailing slash.
  const std::string url = fmt::format("{}/status", base_url);
  return raw_status_of(add_bot_auth({"GET", url, std::nullopt, {}}), limit, std::move(options));
}

std::expected<RawStatus, std::string> fetch_bot_status(std::string_view base_url, const Runde& runde,
                                                       std::chrono::milliseconds limit) {
  const std::string url = fmt::format("{}/status", base_url);
  // The round's options are passed as a copy. send_with_secret changes its own flags on a first
  // contact, and the next bot of the round must start from the unchanged ones.
  return raw_status_of(add_bot_auth({"GET", url, std::nullopt, {}}, runde.steuer_passwort), limit, runde.options);
}

std::expected<VpsBotStatus, std::string> vps_bot_status(AppState& state, std::int64_t bot_id,
                                                        std::chrono::milliseconds limit, PinnedOptions options) {
  auto bot = bot_name_and_url(state, bot_id);
  if (!bot) return std::unexpected(bot.error());
  // The base URL comes from the registry as stored, so it is trimmed and joined here; the same URL
  // appears in the unreachable text.
  const std::string url = bot_endpoint_url(bot->second, "status");
  auto answer = send_with_secret(add_bot_auth({"GET", url, std::nullopt, {}}), limit, std::move(options));
  if (!answer) {
    if (answer.error().no_answer) return std::unexpected(unreachable_text(url, answer.error().text));
    return std::unexpected(answer.error().text);
  }
  if (!success(answer->status)) return std::unexpected(answers_with(answer->status));
  // With a repeated key the last value counts: running true followed by running false reads as
  // false.
  auto reply = strict_json::parse(answer->body, strict_json::Duplicates::last_wins);
  if (!reply) return std::unexpected("Antwort unlesbar: " + reply.error());
  // The timestamp is this machine's UTC time after the reply was read; the bot's own sign of life
  // is `heartbeat`.
  return vps_bot_status_from(*reply, now_iso_utc());
}

}  // namespace korvex::vps_client
