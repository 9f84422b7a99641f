#include "modules/bot_einrichtung/bot_einrichtung.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "db/activity_log.hpp"
#include "db/connection.hpp"
#include "modules/bot_einrichtung/hyperliquid_pruefung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang.hpp"
#include "modules/vps_client/vps_zugang.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

std::string trimmed(std::string_view text) { return std::string(platform::trim_white_space(text)); }

// A missing entry and a store error both count as the empty text.
std::string gespeichert(std::string_view key) {
  auto value = credential_store::read_credential(key);
  return value && *value ? **value : std::string();
}

// The port probe and everything after it run on the server; they come with
// the server steps of the set-up.
constexpr std::string_view kServerSchrittFehlt =
    "Die Suche nach einem freien Port auf dem Server ist in dieser Version noch nicht eingebaut; der Bot kann noch "
    "nicht eingerichtet werden. Auf dem Server ist nichts angelegt worden.";

}  // namespace

void to_json(nlohmann::ordered_json& json, const EingerichteterBot& bot) {
  json = nlohmann::ordered_json::object();
  json["bot_id"] = bot.bot_id;
  json["name"] = bot.name;
  json["base_url"] = bot.base_url;
  json["port"] = bot.port;
}

std::string api_gueltigkeit_lesen(AppState& state, std::string_view account_id) {
  auto db = state.db.lock();
  if (!db) return {};
  auto read = db::catch_sqlite([&] {
    auto& query = (*db)->cached(kApiGueltigkeit);
    query.bind(1, std::string(account_id));
    std::string value;
    if (query.executeStep() && query.getColumn(0).isText()) value = query.getColumn(0).getString();
    query.reset();
    return value;
  });
  return read ? *read : std::string();
}

BotZugaenge bot_zugaenge_bauen(const KontoPruefung& konto, std::string_view control_secret,
                               std::string_view telegram_token, std::string_view telegram_chat_id,
                               std::string api_gueltig_bis) {
  return BotZugaenge{
      .webhook_secret = "",
      .control_secret = trimmed(control_secret),
      .private_key = trimmed(konto.private_key),
      .master_address = trimmed(konto.master_address),
      .account_address = trimmed(konto.account_address),
      .boerse = konto.andere_boerse ? konto.boerse : std::string("hyperliquid"),
      .api_key = trimmed(konto.api_key),
      .api_secret = trimmed(konto.api_secret),
      .api_passphrase = trimmed(konto.api_passphrase),
      .telegram_token = trimmed(telegram_token),
      .telegram_chat_id = trimmed(telegram_chat_id),
      .api_gueltig_bis = std::move(api_gueltig_bis),
  };
}

std::expected<EingerichteterBot, std::string> bot_einrichtung_ausfuehren(App&, AppState& state,
                                                                         const NeuerBot& request) {
  // 1. The server address.
  auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());

  // 2. The name.
  const std::string name = trimmed(request.name);
  if (name.empty()) return std::unexpected(std::string("Der Bot braucht einen Namen."));

  // 3. What the last server check learnt about IPv4; a broken lock is unknown.
  auto ipv4 = config::Tristand::unbekannt;
  if (auto db = state.db.lock()) ipv4 = config::read_setting_value(**db, config::kServerIpv4);

  // 4./5. Exchanges, the relay and the panel are reached over IPv4 only.
  if (host->find(':') != std::string::npos)
    return std::unexpected(fmt::format(
        "Die Server-Adresse {} ist eine IPv6-Adresse. Bitte unter Bots, „Server-Zugang“ die IPv4-Adresse des Servers "
        "eintragen und „Verbindung prüfen“: Über sie laufen Börse, Zirpel und Control Center. {}",
        *host, kNichtsAngelegt));
  if (ipv4 == config::Tristand::nein)
    return std::unexpected(fmt::format(
        "Der Server hat keine öffentliche IPv4-Adresse (letzte „Verbindung prüfen“). Ohne sie erreicht der Bot die "
        "meisten Börsen und den Zirpel nicht. Beim Anbieter eine IPv4-Adresse dazubuchen, dann „Verbindung prüfen“. {}",
        kNichtsAngelegt));

  // 6. The account and its keys.
  auto konto = konto_pruefen(state, request.account_id, request.dry_run);
  if (!konto) return std::unexpected(konto.error());

  // 7. Hyperliquid's main network, for accounts that trade there.
  if (!konto->testnet && !konto->andere_boerse) {
    auto geprueft = hyperliquid_pruefen(muenze_schreiben(request.symbol), request.leverage, request.cross,
                                        konto->account_address, konto->ohne_schluessel);
    if (!geprueft) return std::unexpected(geprueft.error());
  }

  // 8. The control password: the bot compares it in an HTTP header, which
  // carries printable ASCII only.
  const std::string control = trimmed(gespeichert("vps_control_secret"));
  if (control.empty()) return std::unexpected(std::string("Das Steuer-Passwort fehlt (Bots → VPS-Verbindung)."));
  if (platform::character_count(control) < kSteuerPasswortMindestlaenge)
    return std::unexpected(fmt::format(
        "Das Steuer-Passwort braucht mindestens {} Zeichen. Unter Bots → VPS-Verbindung ein längeres eintragen (am "
        "einfachsten über „Erzeugen“).",
        kSteuerPasswortMindestlaenge));
  if (!vps_client::printable_ascii(control)) return std::unexpected(std::string(vps_client::kSteuerPasswortNurAscii));

  // 9. Telegram, never checked.
  const std::string telegram_token = gespeichert("telegram_token");
  const std::string telegram_chat_id = gespeichert("telegram_chat_id");

  // 10. The API wallet's end date.
  std::string gueltig_bis = konto->andere_boerse ? std::string() : api_gueltigkeit_lesen(state, request.account_id);

  const BotZugaenge zugaenge =
      bot_zugaenge_bauen(*konto, control, telegram_token, telegram_chat_id, std::move(gueltig_bis));
  (void)zugaenge;
  return std::unexpected(std::string(kServerSchrittFehlt));
}

std::expected<nlohmann::ordered_json, std::string> bot_einrichten(App& app, AppState& state, const NeuerBot& request) {
  const std::string slug = kennung_aus(request.slug);
  auto answer = bot_einrichtung_ausfuehren(app, state, request);
  if (auto db = state.db.lock()) {
    if (answer)
      db::log_activity(**db, "bot", "bot_setup_ok", {{"name", answer->name}, {"url", answer->base_url}});
    else
      db::log_activity(**db, "bot", "bot_setup_failed", {{"slug", slug}, {"error", answer.error()}});
  }
  if (!answer) return std::unexpected(std::move(answer.error()));
  nlohmann::ordered_json json;
  to_json(json, *answer);
  return json;
}

}  // namespace korvex::bot_einrichtung
