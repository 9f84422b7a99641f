/*
 * Puts a new bot's settings to Hyperliquid in a fixed order: the coin list, the account kind, then
 * the open positions of two dexes. The first objection ends the run with its text, so later
 * questions are not sent. Coin and positions are judged by helpers that work on parsed values
 * without network access, while the account kind is judged inline. Without a key the run ends
 * after the coin, since the other questions need an account address.
 */
#include "modules/bot_einrichtung/hyperliquid_pruefung.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/logging.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "platform/service_urls.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

using hyperliquid::Json;

// The question becomes the first word of the German sentence, so callers pass a noun such as
// "Münze".
void warn(std::string_view frage, std::string_view grund) {
  log::get(kLogTarget)->warn("{} bei Hyperliquid nicht lesbar ({}) — weiter ohne Prüfung", frage, grund);
}

// A coin such as "xyz:ABC" gives "xyz"; a name without a colon, such as "ETH", gives an empty
// text.
std::string dex_of(std::string_view coin) {
  auto colon = coin.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(coin.substr(0, colon));
}

// Folds only A to Z; other bytes, such as those of UTF-8 letters, must match exactly. Texts of
// different length are never equal.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// The first matching objection wins. The missing entry must be tested first, because the later
// tests read from it.
std::optional<std::string> muenzen_meldung_bauen(std::string_view coin,
                                                 const std::optional<hyperliquid::UniverseEntry>& entry,
                                                 std::uint32_t leverage, bool cross) {
  // Quotes the name as it was typed, since there is no entry to take the exchange's spelling from.
  if (!entry)
    return fmt::format(
        "„{}“ gibt es bei Hyperliquid nicht. Bei „Münze bei Hyperliquid“ den Namen so eintragen, wie er bei "
        "Hyperliquid über dem Chart steht, etwa „ETH“. {}",
        coin, kNichtsAngelegt);
  if (entry->delisted) return fmt::format("{} wird bei Hyperliquid nicht mehr gehandelt. {}", entry->name, kNichtsAngelegt);
  // A limit of 0 switches this test off; otherwise a coin with 0 there would be refused at any
  // leverage above 0. With a limit of 25, a leverage of 25 passes and 40 is refused.
  if (entry->max_leverage != 0 && entry->max_leverage < leverage)
    return fmt::format(
        "Hyperliquid erlaubt bei {0} höchstens {1}× Hebel, eingetragen sind {2}×. Bitte bei „Hebel“ höchstens {1} "
        "eintragen. {3}",
        entry->name, entry->max_leverage, leverage, kNichtsAngelegt);
  if (cross && entry->isolated_only)
    return fmt::format("{} lässt Hyperliquid nur mit „Isolated“ handeln. Bitte bei „Margin-Art“ „Isolated“ wählen. {}",
                       entry->name, kNichtsAngelegt);
  return std::nullopt;
}

// Elements that do not parse as a position are left out, and anything but an array gives an empty
// list.
std::vector<std::string> offene_positionen_lesen(const Json& asset_positions) {
  std::vector<std::string> coins;
  if (!asset_positions.is_array()) return coins;
  for (const auto& element : asset_positions)
    if (auto position = hyperliquid::parse_asset_positions(element)) coins.push_back(std::move(position->coin));
  return coins;
}

// Keeps order and duplicates. For the coin "eth", the list ETH, BTC, SOL becomes BTC, SOL.
std::vector<std::string> positionen_filtern(const std::vector<std::string>& coins, std::string_view coin) {
  std::vector<std::string> fremde;
  for (const auto& c : coins)
    if (!same_ignoring_ascii_case(c, coin)) fremde.push_back(c);
  return fremde;
}

// A position in the bot's own coin is no reason to refuse; the text lists only the others.
std::optional<std::string> position_offen_meldung_bauen(const std::vector<std::string>& coins, std::string_view coin) {
  const auto fremde = positionen_filtern(coins, coin);
  if (fremde.empty()) return std::nullopt;
  return fmt::format(
      "Auf dem gewählten Unterkonto ist schon eine Position offen ({}) — dort handelt also schon etwas anderes. Jeder "
      "Bot braucht sein eigenes Unterkonto: das richtige Konto wählen oder bei „Account Address“ die Adresse des neuen "
      "Unterkontos eintragen. {}",
      fmt::join(fremde, ", "), kNichtsAngelegt);
}

// Fills in the configured service address; the overload below does the work and can be pointed at
// another target.
std::expected<void, std::string> hyperliquid_pruefen(std::string_view coin, std::uint32_t leverage, bool cross,
                                                     std::string_view account_address, bool ohne_schluessel) {
  return hyperliquid_pruefen(coin, leverage, cross, account_address, ohne_schluessel,
                             hyperliquid::InfoTarget::from(platform::service_urls()));
}

std::expected<void, std::string> hyperliquid_pruefen(std::string_view coin, std::uint32_t leverage, bool cross,
                                                     std::string_view account_address, bool ohne_schluessel,
                                                     const hyperliquid::InfoTarget& target) {
  // Always the main network: the run asks only for accounts that trade there.
  auto ask = [&](Json body) { return hyperliquid::hyperliquid_info(std::move(body), false, target); };

  // The prefix of the coin decides which dex's list is asked for; a prefixed coin has to be looked
  // up in its own dex's list.
  auto meta = ask(hyperliquid::with_dex(Json{{"type", "meta"}}, dex_of(coin)));
  // The shape is checked before parsing so that an unreadable list ends in a warning and is not
  // mistaken for a list that lacks the coin.
  if (!meta) {
    warn("Münze", meta.error());
  } else if (!meta->is_object() || !meta->contains("universe") || !(*meta)["universe"].is_array()) {
    warn("Münze", "Liste der Münzen unlesbar");
  } else {
    const auto entry = hyperliquid::parse_universe(*meta, platform::trim_white_space(coin));
    if (auto refusal = muenzen_meldung_bauen(coin, entry, leverage, cross)) return std::unexpected(std::move(*refusal));
  }

  if (ohne_schluessel) return {};
  const std::string user(account_address);

  auto kind = ask(Json{{"type", "userAbstraction"}, {"user", user}});
  if (!kind) {
    warn("Kontoart", kind.error());
  } else if (kind->is_string()) {
    // The reference points into kind, which lives until the function returns, so it stays valid
    // for the message.
    const auto& text = kind->get_ref<const std::string&>();
    // Just these two kinds pass. Any other text refuses, including one this code has never seen,
    // and is quoted in the message.
    if (text != "unifiedAccount" && text != "portfolioMargin")
      return std::unexpected(fmt::format(
          "Das gewählte Hyperliquid-Konto ist noch kein „Unified Account“ (Hyperliquid meldet „{}“) — der Bot fände "
          "sein Guthaben nicht, jede Order endete mit „Insufficient margin“. Umstellen geht erst, wenn Geld auf dem "
          "Unterkonto liegt — also zuerst überweisen. Dann bei Hyperliquid oben rechts auf dieses Unterkonto wechseln, "
          "„Trade“ öffnen und im Order-Feld neben „Isolated“/„Cross“ und dem Hebel den dritten Knopf auf „Unified“ "
          "stellen. Danach hier noch einmal „Bot einrichten“. {}",
          text, kNichtsAngelegt));
  } else {
    // The replace handler matters: by default dump throws on invalid UTF-8, and a reply that is
    // merely odd would then break the check. The cut at 80 keeps the log line short.
    const std::string compact = kind->dump(-1, ' ', false, Json::error_handler_t::replace);
    warn("Kontoart", fmt::format("Kontoart unlesbar: {}", platform::utf8_prefix(compact, 80)));
  }

  std::vector<std::string> coins;
  // Each reply covers one dex, so the coins of both are gathered before a single verdict.
  for (const std::string_view dex : {"", "xyz"}) {
    auto state = ask(hyperliquid::with_dex(Json{{"type", "clearinghouseState"}, {"user", user}}, dex));
    if (!state) {
      warn("Positionen", state.error());
      return {};
    }
    // A reply without a list of positions adds nothing and does not refuse.
    if (state->is_object()) {
      if (auto it = state->find("assetPositions"); it != state->end() && it->is_array()) {
        auto found = offene_positionen_lesen(*it);
        coins.insert(coins.end(), found.begin(), found.end());
      }
    }
  }
  if (auto refusal = position_offen_meldung_bauen(coins, coin)) return std::unexpected(std::move(*refusal));
  return {};
}

}  // namespace korvex::bot_einrichtung
