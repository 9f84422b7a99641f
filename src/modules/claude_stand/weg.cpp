// The route to the next bot and the labels it shows.
#include <fmt/format.h>

#include <charconv>

#include "modules/claude_stand/app_stand.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::claude_stand {
namespace {

// Only A to Z are folded; other bytes, such as those of umlauts, must be identical.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The symbol must agree, but a blank timeframe on either side fits any other. Timeframes are
// compared as text, so "60" and "1h" do not match.
bool matches(const BotFortschritt& bot, const LetzterBericht& bericht) {
  if (!bot.signal_symbol) return false;
  if (!equal_ignoring_ascii_case(platform::trim_white_space(*bot.signal_symbol), bericht.asset)) return false;
  if (bericht.timeframe.empty()) return true;
  const auto timeframe = bot.signal_timeframe ? platform::trim_white_space(*bot.signal_timeframe) : std::string_view();
  return timeframe.empty() || equal_ignoring_ascii_case(timeframe, bericht.timeframe);
}

std::optional<std::string> bot_label(const BotFortschritt& bot) {
  if (!bot.signal_symbol) return std::nullopt;
  return asset_label(platform::trim_white_space(*bot.signal_symbol), bot.signal_timeframe.value_or(""));
}

// The account obstacle stays empty, since a route about an existing bot does not ask for an
// account.
Weg about_bot(std::optional<std::string> asset, std::string quelle, const BotFortschritt& bot) {
  return Weg{.asset = std::move(asset), .lage = "in_arbeit", .quelle = std::move(quelle), .konto = std::nullopt,
             .bericht = true, .bot = true, .gestartet = bot.gestartet, .alarme = bot.alarme};
}

Weg all_done(std::optional<std::string> asset) {
  return Weg{.asset = std::move(asset), .lage = "fertig", .quelle = "bot", .konto = std::nullopt,
             .bericht = true, .bot = true, .gestartet = true, .alarme = true};
}

}  // namespace

// Whole numbers are read as minutes: "60" gives "1h", "90" gives "90m" and "0" gives "0m". Other
// texts, such as "D", are shown trimmed but unchanged.
std::string asset_label(std::string_view asset, std::string_view timeframe) {
  timeframe = platform::trim_white_space(timeframe);
  if (timeframe.empty()) return std::string(asset);
  std::string teil(timeframe);
  std::string_view digits = timeframe;
  // from_chars does not accept a leading plus sign, so it is taken off first and "+15" reads as
  // 15.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t minutes = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
  // The whole text must be consumed, so "4h" is not read as 4 minutes; a number too large for 32
  // bits also keeps its text.
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
    teil = minutes == 0 || minutes % 60 != 0 ? fmt::format("{}m", minutes) : fmt::format("{}h", minutes / 60);
  }
  return fmt::format("{} · {}", asset, teil);
}

// Checks run from the account closest to usable to none at all, and the first hit wins: one free
// complete account means no obstacle, however many others are incomplete.
std::optional<std::string> konto_hindernis(const KontoLage& lage) {
  if (lage.frei_vollstaendig > 0) return std::nullopt;
  if (lage.frei_ohne_datum > 0) return "datum";
  if (lage.frei_unvollstaendig > 0) return "unvollstaendig";
  if (lage.gesamt > 0) return "kein_freies";
  return "kein_konto";
}

// Decides in order: a report without a matching bot, the matching bot if unfinished, another
// unfinished bot, then everything done or nothing begun.
Weg compute_weg(const std::optional<LetzterBericht>& bericht, const std::vector<BotFortschritt>& bots,
                const KontoLage& lage) {
  std::optional<std::string> label;
  if (bericht) {
    label = asset_label(bericht->asset, bericht->timeframe);
    const BotFortschritt* match = nullptr;
    for (const auto& bot : bots)
      if (matches(bot, *bericht)) match = &bot;  // the last in id order has the highest id
    if (!match) {
      return Weg{.asset = label, .lage = bots.empty() ? "erster" : "weiterer", .quelle = "bericht",
                 .konto = konto_hindernis(lage), .bericht = true};
    }
    // A finished match does not end the search; an unfinished bot for another asset can still take
    // over the route below.
    if (!match->fertig()) return about_bot(label, "bericht", *match);
  }
  // The last unfinished bot in the list wins, and the label then comes from that bot, not from the
  // report.
  const BotFortschritt* open = nullptr;
  for (const auto& bot : bots)
    if (!bot.fertig()) open = &bot;
  if (open) return about_bot(bot_label(*open), "bot", *open);
  if (bericht) return all_done(label);
  if (bots.empty()) return Weg{.asset = std::nullopt, .lage = "erster", .quelle = "", .konto = konto_hindernis(lage)};
  // back() needs a non-empty list, which the line above ensures.
  return all_done(bot_label(bots.back()));
}

}  // namespace korvex::claude_stand
