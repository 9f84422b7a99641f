/*
 * Turns the page's JSON request for a new bot into settings fit for building its files, in three
 * steps. NeuerBot::read checks only shape and types, bot_vorgaben_bauen trims and changes case,
 * and bot_eingaben_pruefen judges the result. The check must see the built settings and not the
 * raw request, because its character rules accept just the normalised spelling. kuerzeste_zahl
 * serves the refusal texts here and writes numbers without an exponent.
 */
#include "modules/bot_einrichtung/neuer_bot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

using namespace argument_detail;

constexpr std::string_view kRecord = "struct NeuerBot";

// Gives a list the same reader signature as the scalar readers below. The number of values is not
// checked at this point.
std::expected<std::vector<double>, std::string> read_numbers(const nlohmann::json& v) {
  return strict_json::read_list(v, read_f64);
}

// These tests compare single bytes against ASCII ranges, independent of the locale. The bytes of
// an umlaut in UTF-8 match none of them, so text that passes has one byte per character and size()
// is its length.
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool letter_or_digit(char c) { return upper_or_digit(c) || (c >= 'a' && c <= 'z'); }
bool symbol_character(char c) { return upper_or_digit(c) || c == '.' || c == '-' || c == '_' || c == '!'; }

// True for an empty text as well, which is why the callers test for emptiness separately.
template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  return std::all_of(text.begin(), text.end(), pred);
}

// Expects the spelling made by muenze_schreiben. The limit of 24 counts the colon too. "xyz:GOLD"
// splits into "xyz" and "GOLD" and passes; in "a:B:C" the split is at the first colon, so the rest
// "B:C" fails on the second one.
bool muenze_gueltig(std::string_view coin) {
  if (coin.size() > 24) return false;
  if (auto colon = coin.find(':'); colon != std::string_view::npos) {
    const auto dex = coin.substr(0, colon);
    const auto name = coin.substr(colon + 1);
    return !dex.empty() && dex.size() <= 8 && all_of(dex, lower_or_digit) && !name.empty() &&
           all_of(name, upper_or_digit);
  }
  return !coin.empty() && all_of(coin, upper_or_digit);
}

}  // namespace

std::expected<NeuerBot, std::string> NeuerBot::read(const nlohmann::json& value) {
  NeuerBot bot;
  auto fields = strict_json::RecordReader::open(value, kRecord, strict_json::Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  // Keep this chain in the declared order of the struct: the array form has no keys, so an
  // element's position decides which field it fills.
  fields->required("name", bot.name, read_text)
      .required("slug", bot.slug, read_text)
      .required("symbol", bot.symbol, read_text)
      .required("signalSymbol", bot.signal_symbol, read_text)
      .required("timeframe", bot.timeframe, read_text)
      .required("leverage", bot.leverage, read_u32)
      .required("reservePct", bot.reserve_pct, read_f64)
      .optional("maxUsdt", bot.max_usdt, read_f64)
      .optional("slPct", bot.sl_pct, read_f64)
      .required("accountId", bot.account_id, read_text)
      .defaulted("cross", bot.cross, read_bool)
      .required("dryRun", bot.dry_run, read_bool)
      .required("testnet", bot.testnet, read_bool)
      .optional("eingaben", bot.eingaben, read_numbers);
  // The half-filled bot leaves this function only when finish() reports no error.
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return bot;
}

std::string muenze_schreiben(std::string_view text) {
  const auto trimmed = platform::trim_white_space(text);
  if (auto colon = trimmed.find(':'); colon != std::string_view::npos) {
    // The parts are trimmed again after the split, so " XYZ : gold " becomes "xyz:GOLD".
    return platform::to_lower_case(platform::trim_white_space(trimmed.substr(0, colon))) + ":" +
           platform::to_upper_case(platform::trim_white_space(trimmed.substr(colon + 1)));
  }
  return platform::to_upper_case(trimmed);
}

std::string kennung_aus(std::string_view slug) { return platform::to_lower_case(platform::trim_white_space(slug)); }

// The network mark comes from the parameter; request.testnet is not read here. Name, account and
// strategy values are not carried over, so a caller that needs them must keep the request. The
// initialisers have to follow the declaration order of BotVorgaben.
BotVorgaben bot_vorgaben_bauen(const NeuerBot& request, std::uint16_t port, std::string sprache, bool testnet) {
  return BotVorgaben{
      .max_usdt = request.max_usdt,
      .sl_pct = request.sl_pct,
      .slug = kennung_aus(request.slug),
      .symbol = muenze_schreiben(request.symbol),
      .signal_symbol = platform::to_upper_case(platform::trim_white_space(request.signal_symbol)),
      .timeframe = std::string(platform::trim_white_space(request.timeframe)),
      .sprache = std::move(sprache),
      .reserve_pct = request.reserve_pct,
      .leverage = request.leverage,
      .port = port,
      .cross = request.cross,
      .dry_run = request.dry_run,
      .testnet = testnet,
  };
}

std::string kuerzeste_zahl(double value) {
  // NaN and infinity have no digits to lay out and would break the search for the exponent below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  // Digits and exponent of the shortest round-trip form, laid out plainly.
  const bool negative = sci.starts_with('-');
  if (negative) sci.remove_prefix(1);
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string out = negative ? "-" : "";
  // Places the point among the digits. 0.00001 is "1e-05", point -4: four zeros follow "0." before
  // the 1. 100 is "1e+02", point 3: two zeros are appended. 99.9 is "9.99e+01", point 2: the
  // digits 999 split into "99.9".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::expected<void, std::string> bot_eingaben_pruefen(const BotVorgaben& s) {
  auto refuse = [](std::string text) -> std::expected<void, std::string> { return std::unexpected(std::move(text)); };
  if (s.slug.empty() || s.slug.size() > 24 || !all_of(s.slug, lower_or_digit))
    return refuse(fmt::format("Die Kennung „{}“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern.", s.slug));
  // An exact comparison is enough, since the slug has been lower-cased by kennung_aus.
  if (std::ranges::find(kReservierteKennungen, s.slug) != kReservierteKennungen.end())
    return refuse(fmt::format("Die Kennung „{}“ ist schon vergeben.", s.slug));
  if (!muenze_gueltig(s.symbol))
    return refuse(fmt::format("„{}“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD).", s.symbol));
  if (s.signal_symbol.empty() || !all_of(s.signal_symbol, symbol_character))
    return refuse(
        fmt::format("„{}“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT).", s.signal_symbol));
  if (s.timeframe.empty() || s.timeframe.size() > 6 || !all_of(s.timeframe, letter_or_digit))
    return refuse(
        fmt::format("„{}“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60).", s.timeframe));
  if (s.leverage < 1 || s.leverage > 20) return refuse(fmt::format("Hebel {} liegt außerhalb von 1–20.", s.leverage));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(s.reserve_pct >= 0 && s.reserve_pct <= 90))
    return refuse(fmt::format("Reserve {} % liegt außerhalb von 0–90 %.",
                              std::isnan(s.reserve_pct) ? std::string("NaN") : fmt::format("{:.1f}", s.reserve_pct)));
  // Infinity would pass the test for greater than zero, hence isfinite. The stop-loss below needs
  // no such test because its upper bound excludes infinity.
  if (s.max_usdt && !(std::isfinite(*s.max_usdt) && *s.max_usdt > 0))
    return refuse("Max Position muss größer als null sein — oder leer für keine Obergrenze.");
  if (s.sl_pct && !(*s.sl_pct > 0 && *s.sl_pct < 100))
    return refuse(fmt::format("Stop-Loss {} % liegt außerhalb von 0–100 %.", kuerzeste_zahl(*s.sl_pct)));
  if (s.port < 1024) return refuse(fmt::format("Port {} ist zu klein.", s.port));
  return {};
}

}  // namespace korvex::bot_einrichtung
