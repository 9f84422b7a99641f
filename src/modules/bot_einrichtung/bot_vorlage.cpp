/*
 * Turns the settings and access values of a new bot into the text of its configuration. The
 * builder runs the content checks, then fills an ordered JSON object from both inputs, with one
 * helper supplying the language code and another the relay addresses. Nothing is written to disk;
 * the caller receives the text or an error message.
 */
#include "modules/bot_einrichtung/bot_vorlage.hpp"

#include <nlohmann/json.hpp>

#include "platform/service_urls.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {

std::string sprache_normalisieren(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kSprachen = {"de", "en", "es", "fr", "it", "pt", "ru", "tr", "zh"};
  const std::string lower = platform::to_lower_case(platform::trim_white_space(text));
  // Only the start counts: " DE-at" becomes "de", while "Spanish" gives "sp", which is not listed,
  // and ends as "en".
  const std::string_view first_two = platform::utf8_prefix(lower, 2);
  for (auto sprache : kSprachen)
    if (first_two == sprache) return std::string(sprache);
  return "en";
}

std::array<std::string, 2> zirpel_adressen() {
  const auto& urls = platform::service_urls();
  return {urls.url(platform::Service::signal_a), urls.url(platform::Service::signal_b)};
}

std::expected<std::string, std::string> bot_vorlage_bauen(const BotVorgaben& s, const BotZugaenge& a) {
  if (auto checked = bot_eingaben_pruefen(s); !checked) return std::unexpected(checked.error());
  using Json = nlohmann::ordered_json;
  // A value that is not set is written as null, so its key is still present.
  auto optional_number = [](const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); };
  const auto gueltig_bis = platform::trim_white_space(a.api_gueltig_bis);
  const auto adressen = zirpel_adressen();
  // Keys are written in insertion order, so moving an assignment below changes the layout of the
  // file.
  Json config = Json::object();
  config["slug"] = s.slug;
  config["symbol"] = s.symbol;
  config["signal_symbol"] = s.signal_symbol;
  config["expected_timeframe"] = s.timeframe;
  config["leverage"] = s.leverage;
  config["reserve_pct"] = s.reserve_pct;
  config["max_usdt"] = optional_number(s.max_usdt);
  config["sl_pct"] = optional_number(s.sl_pct);
  config["margin_mode"] = s.cross ? "cross" : "isolated";
  config["dry_run"] = s.dry_run;
  config["testnet"] = s.testnet;
  config["sprache"] = sprache_normalisieren(s.sprache);
  config["webhook_secret"] = a.webhook_secret;
  config["control_secret"] = a.control_secret;
  config["private_key"] = a.private_key;
  config["master_address"] = a.master_address;
  config["account_address"] = a.account_address;
  config["boerse"] = a.boerse.empty() ? std::string("hyperliquid") : a.boerse;
  config["api_key"] = a.api_key;
  config["api_secret"] = a.api_secret;
  config["api_passphrase"] = a.api_passphrase;
  config["zirpel_adressen"] = Json::array({adressen[0], adressen[1]});
  config["telegram_token"] = a.telegram_token;
  config["telegram_chat_id"] = a.telegram_chat_id;
  // A date made only of blanks also becomes null.
  config["api_gueltig_bis"] = gueltig_bis.empty() ? Json(nullptr) : Json(std::string(gueltig_bis));
  // The library throws when a string is not valid UTF-8; the caller gets that as an error text.
  try {
    // Non-ASCII text stays as it is; whole numbers keep their ".0".
    return config.dump(2, ' ', false);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace korvex::bot_einrichtung
