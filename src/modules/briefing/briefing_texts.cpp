/*
 * Turns the market choice and the collected data into the strings a briefing needs. The market
 * functions walk one fixed table of groups, so symbols and description come out in the same order
 * however the stored map is sorted. The description goes into the system prompt, the data text is
 * the matching user turn, and both use the same display names for markets. Coin names and the
 * timestamp stand apart from that path. Nothing here reaches the network or the store.
 */
#include "modules/briefing/briefing_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "platform/utf8_text.hpp"

namespace korvex::briefing {

namespace {

struct GroupName {
  std::string_view group;
  std::string_view name;
};
// The fixed order in which groups are visited; other names are ignored.
constexpr std::array<GroupName, 6> kGroups = {{
    {"indices", "Indizes"},
    {"forex", "Forex"},
    {"crypto", "Krypto"},
    {"commodities", "Rohstoffe"},
    {"futures", "Futures"},
    {"stocks", "Aktien"},
}};

// German has no entry because it is the fallback of the lookup.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLanguages = {{
    {"en", "Englisch"},
    {"es", "Spanisch"},
    {"fr", "Franz\u00F6sisch"},
    {"it", "Italienisch"},
    {"pt", "Portugiesisch"},
    {"ru", "Russisch"},
    {"tr", "T\u00FCrkisch"},
    {"zh", "Chinesisch (vereinfacht)"},
}};

// The three prompt parts enclose the markets and the language name. This one ends in a colon and a
// space and the next begins with a full stop, so the inserted markets text must bring no closing
// punctuation.
constexpr std::string_view kPromptStart =
    "Du bist ein Trading-Assistent. Fasse die folgenden Marktdaten in 5 bis 8 klaren S\u00E4tzen zusammen. "
    "Fokus: Was ist heute wichtig? Was sollte ein Trader beachten? Nur Fakten und Einordnung, keine Kauf- oder "
    "Verkaufsempfehlung. Schreibe keinen Hinweis- oder Haftungssatz (etwa \u201Ekeine Anlageberatung\u201C) "
    "\u2014 das regeln die Rechtstexte der App. Nenne M\u00E4rkte mit ihrem Namen (S&P 500, Nasdaq 100, Dow "
    "Jones), nicht mit K\u00FCrzeln wie SPY, QQQ oder ^DJI. Der Nutzer handelt folgende M\u00E4rkte: ";
constexpr std::string_view kPromptMiddle =
    ". Gehe nur auf diese M\u00E4rkte ein und lass nicht relevante M\u00E4rkte weg. Antworte auf ";
constexpr std::string_view kPromptEnd = " und ohne \u00DCberschriften oder Aufz\u00E4hlungszeichen.";

// The pointer leads into the config's own map, so it holds only while that config lives and is not
// changed. A missing group and a disabled one both give null.
const MarketGroup* chosen_group(const MarketConfig& config, std::string_view group) {
  auto it = config.markets.find(std::string(group));
  if (it == config.markets.end() || !it->second.enabled) return nullptr;
  return &it->second;
}

}  // namespace

std::vector<std::string> enabled_symbols(const MarketConfig& config) {
  std::vector<std::string> symbols;
  // Symbols keep their order within a group, and one that stands in two enabled groups is returned
  // twice.
  for (const auto& [group, name] : kGroups)
    if (const auto* chosen = chosen_group(config, group))
      symbols.insert(symbols.end(), chosen->symbols.begin(), chosen->symbols.end());
  return symbols;
}

std::string markets_description(const MarketConfig& config) {
  std::string text;
  for (const auto& [group, name] : kGroups) {
    const auto* chosen = chosen_group(config, group);
    // An enabled group without symbols is skipped before the separator is written, otherwise its
    // name would stand there with nothing after the colon.
    if (!chosen || chosen->symbols.empty()) continue;
    if (!text.empty()) text += " \u00B7 ";
    text.append(name).append(": ");
    for (std::size_t i = 0; i < chosen->symbols.size(); ++i) {
      if (i > 0) text += ", ";
      text += quote_label(chosen->symbols[i]);
    }
  }
  return text;
}

// The order of steps matters: upper case first, because the suffix tests compare capitals, and
// ".P" before the currency, because it hides the currency's ending. ethusdt.p becomes ETHUSDT.P,
// then ETHUSDT, then ETH.
std::optional<std::string> bot_coin_name(std::string_view symbol) {
  std::string text = platform::to_upper_case(platform::trim_white_space(symbol));
  // Cuts up to the first colon only; a second one stays in the text and makes the plain test below
  // refuse it.
  if (auto colon = text.find(':'); colon != std::string::npos) text.erase(0, colon + 1);
  while (text.ends_with(".P")) text.resize(text.size() - 2);
  // At most one ending is removed. A symbol that is nothing but the ending, such as USDT, is left
  // empty and gives no coin.
  if (text.ends_with("USDT") || text.ends_with("USDC") || text.ends_with("PERP")) text.resize(text.size() - 4);
  else if (text.ends_with("USD")) text.resize(text.size() - 3);
  if (text.empty()) return std::nullopt;
  // Refuses what still holds a separator: BTC-USD has become "BTC-" by now and gives nothing.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  if (!plain) return std::nullopt;
  return text;
}

// Only the first two bytes count, in lower case: "en-US" gives Englisch, while "EN", an empty code
// and unknown ones give Deutsch.
std::string_view answer_language(std::string_view code) {
  if (code.size() >= 2)
    for (const auto& [prefix, name] : kLanguages)
      if (code.substr(0, 2) == prefix) return name;
  return "Deutsch";
}

std::string briefing_system_prompt(std::string_view language, std::string_view markets) {
  std::string text(kPromptStart);
  text.append(markets).append(kPromptMiddle).append(answer_language(language)).append(kPromptEnd);
  return text;
}

std::string decimal_text(double value) {
  // Room for the longest finite values in fixed form: the largest double has 309 digits before the
  // point, the smallest need somewhat more than 320 after it.
  std::array<char, 400> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer.data(), end);
}

// Looks at the items alone; a section without any is left out and its state is not mentioned. The
// fixed sentence appears only when all four sections used here are empty.
std::string briefing_data_text(const BriefingData& data) {
  std::vector<std::string> lines;
  if (!data.quotes.items.empty()) {
    lines.emplace_back("Kurse:");
    for (const auto& quote : data.quotes.items) {
      std::string line = "- " + quote.label + ": " + decimal_text(quote.price);
      // The sign is always written: 1.5 reads as (+1.50 %). A quote without a change shows its
      // price alone.
      if (quote.change_pct) line += fmt::format(" ({:+.2f} %)", *quote.change_pct);
      lines.push_back(std::move(line));
    }
  }
  if (!data.macro_data.items.empty()) {
    // The leading line break, together with the one added on joining, leaves a blank line between
    // this section and the one before.
    lines.emplace_back("\nMakro:");
    for (const auto& item : data.macro_data.items)
      lines.push_back("- " + item.label + ": " + item.value + " (Stand " + item.date + ")");
  }
  if (!data.earnings.items.empty()) {
    lines.emplace_back("\nZahlen heute:");
    for (const auto& item : data.earnings.items) {
      std::string line = "- " + item.symbol;
      if (item.time) line += " (" + *item.time + ")";
      if (item.eps_estimate) line += ", EPS-Sch\u00E4tzung " + decimal_text(*item.eps_estimate);
      lines.push_back(std::move(line));
    }
  }
  if (!data.news.items.empty()) {
    lines.emplace_back("\nSchlagzeilen:");
    for (const auto& item : data.news.items) {
      std::string line = "- " + item.title;
      if (item.site) line += " (" + *item.site + ")";
      lines.push_back(std::move(line));
    }
  }
  if (lines.empty()) return std::string(kKeineDaten);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string briefing_timestamp(const SystemClock& clock) {
  using namespace std::chrono;
  auto now = clock();
  if (now < system_clock::time_point{}) now = system_clock::time_point{};
  const auto day_start = floor<days>(now);
  const year_month_day day{day_start};
  // Cut down to the minute, not rounded, so 23:59:59 stays 23:59 and cannot run past the day
  // computed above.
  const hh_mm_ss time{floor<minutes>(now - day_start)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), time.hours().count(),
                     time.minutes().count());
}

}  // namespace korvex::briefing
