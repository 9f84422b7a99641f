#pragma once
// The bot's config.json as the set-up writes it once: 25 keys in a fixed
// order, two-blank indent, no final line break.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "modules/bot_einrichtung/neuer_bot.hpp"

namespace korvex::bot_einrichtung {

struct BotZugaenge {
  std::string webhook_secret;
  std::string control_secret;
  std::string private_key;
  std::string master_address;
  std::string account_address;
  std::string boerse;
  std::string api_key;
  std::string api_secret;
  std::string api_passphrase;
  std::string telegram_token;
  std::string telegram_chat_id;
  std::string api_gueltig_bis;
};

// One of de, en, es, fr, it, pt, ru, tr, zh: the first two characters of the
// trimmed, lower-cased text when they are one of them, else "en".
std::string sprache_normalisieren(std::string_view text);

// The signal relay's two base addresses, always in this order.
std::array<std::string, 2> zirpel_adressen();

// Runs the content checks first; their refusal comes back unchanged.
std::expected<std::string, std::string> bot_vorlage_bauen(const BotVorgaben& settings, const BotZugaenge& access);

}  // namespace korvex::bot_einrichtung
