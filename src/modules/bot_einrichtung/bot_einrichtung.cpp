/*
 * Sets up a new bot on a remote server and records it in the app. The numbered checks and server
 * scripts run first on the calling thread, and a refusal there becomes an immediate answer. When
 * they succeed, their results move into a shared record that the registration tries hand on from
 * one timer pause to the next, until a try succeeds or the tries run out. A successful try also
 * fills the signal columns of the bot's database row. The outer command then logs the outcome and
 * turns it into JSON.
 */
#include "modules/bot_einrichtung/bot_einrichtung.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "db/activity_log.hpp"
#include "db/connection.hpp"
#include "app/app.hpp"
#include "app/logging.hpp"
#include "modules/bot_einrichtung/strategie.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/bot_einrichtung/hyperliquid_pruefung.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/vps_client/vps_zugang.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

std::string trimmed(std::string_view text) { return std::string(platform::trim_white_space(text)); }

// A missing entry and a store error both count as the empty text.
std::string gespeichert(std::string_view key) {
  auto value = credential_store::read_credential(key);
  // Two layers are unwrapped: the read itself may have failed, and a read that worked may have
  // found no entry.
  return value && *value ? **value : std::string();
}

using Ergebnis = std::expected<EingerichteterBot, std::string>;

// What the registration tries need once the bot runs on the server.
struct Anmeldung {
  // Held by reference although the record outlives the call that created it, so both objects must
  // still exist when a delayed try runs.
  App& app;
  AppState& state;
  EinrichtungsUmgebung umgebung;
  SpaeteAntwort<EingerichteterBot> antwort;
  std::string name;
  std::string slug;
  std::string base_url;
  std::string signal_symbol;
  std::string timeframe;
  std::string account_id;
  std::uint16_t port = 0;
  // Counts the tries begun, the running one included.
  int versuche = 0;
};

// Step 25 and the answer, once the bot is in the registry.
Ergebnis abschliessen(const Anmeldung& a, std::int64_t bot_id) {
  // The bot is already installed and registered at this point. An error from here on becomes the
  // answer of the run, and no further try follows.
  auto db = a.state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto geschrieben = db::catch_sqlite([&] {
    auto& update = (*db)->cached(kSignalSpalten);
    update.bind(1, bot_id);
    update.bind(2, a.signal_symbol);
    update.bind(3, a.timeframe);
    update.bind(4, a.account_id);
    return update.exec();
  });
  if (!geschrieben) return std::unexpected(geschrieben.error());
  return EingerichteterBot{.bot_id = bot_id, .name = a.name, .base_url = a.base_url, .port = a.port};
}

// One try of the add steps; after a failure the next one follows a timer
// pause, never a sleeping worker.
void anmelden(std::shared_ptr<Anmeldung> a) {
  ++a->versuche;
  auto bot = a->umgebung.eintragen(a->name, a->base_url);
  if (bot) {
    a->antwort.setzen(abschliessen(*a, bot->id));
    return;
  }
  // The counter went up before the call, so a limit of three means three calls with two pauses of
  // 2000 ms between them: at least four seconds pass before the run gives up.
  if (a->versuche >= kAnmeldeVersuche) {
    a->antwort.setzen(std::unexpected(fmt::format(
        "Der Bot läuft auf dem Server, aber die App erreicht ihn unter {} nicht ({}). In die Liste kommt er über „Bot "
        "Monitor“ → hinzufügen, mit dieser Adresse.",
        a->base_url, bot.error())));
    return;
  }
  log::get(kLogTarget)->warn("Bot {} noch nicht erreichbar ({}), neuer Versuch", a->slug, bot.error());
  // Copied out because the closure in the next call takes over `a`. The local copy keeps the
  // function alive for the whole call, whatever happens to the record meanwhile.
  auto pausieren = a->umgebung.pausieren;
  pausieren(kAnmeldePause, [a = std::move(a)] {
    // Past the pause nobody catches for the command: a failure answers here.
    try {
      // Hands over a copy of the pointer, so the handler below still has the record through which
      // to answer.
      anmelden(a);
    } catch (const std::exception& e) {
      a->antwort.setzen(std::unexpected(std::string(e.what())));
    }
  });
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const EingerichteterBot& bot) {
  // The ordered JSON type keeps insertion order, so the assignments below also fix the order of
  // the keys in the answer.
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
    // No row and a NULL column both leave `value` empty; the type test keeps NULL from being read
    // as text.
    if (query.executeStep() && query.getColumn(0).isText()) value = query.getColumn(0).getString();
    // The statement comes from a cache and outlives this call, so its read is ended here instead
    // of staying open on the current row.
    query.reset();
    return value;
  });
  return read ? *read : std::string();
}

BotZugaenge bot_zugaenge_bauen(const KontoPruefung& konto, std::string_view control_secret,
                               std::string_view telegram_token, std::string_view telegram_chat_id,
                               std::string api_gueltig_bis) {
  // The exchange name and the end date are passed on untrimmed; bot_vorlage_bauen trims the date
  // itself. An account that is not on another exchange gets the fixed name "hyperliquid", whatever
  // its own exchange field holds.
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

namespace {

// The run up to the registration, with the address the bot answers under.
struct Vorbereitet {
  std::string name;
  std::string slug;
  std::string base_url;
  std::string signal_symbol;
  std::string timeframe;
  std::uint16_t port = 0;
};

// Steps 1 to 23: the checks, then the port probe, the install and the
// strategy upload. Every refusal before the install leaves the server as it was.
std::expected<Vorbereitet, std::string> vorbereiten(App& app, AppState& state, const NeuerBot& request,
                                                    const EinrichtungsUmgebung& umgebung) {
  // 1. The server address.
  auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());

  // 2. The name.
  const std::string name = trimmed(request.name);
  if (name.empty()) return std::unexpected(std::string("Der Bot braucht einen Namen."));

  // 3. What the last server check learnt about IPv4; a broken lock is unknown.
  auto ipv4 = config::Tristand::unbekannt;
  // The lock lasts only for this statement, so it is free again before the account check, which
  // gets the same state.
  if (auto db = state.db.lock()) ipv4 = config::read_setting_value(**db, config::kServerIpv4);

  // 4./5. Exchanges, the relay and the panel are reached over IPv4 only.
  if (host->find(':') != std::string::npos)
    return std::unexpected(fmt::format(
        "Die Server-Adresse {} ist eine IPv6-Adresse. Bitte unter Bots, „Server-Zugang“ die IPv4-Adresse des Servers "
        "eintragen und „Verbindung prüfen“: Über sie laufen Börse, Zirpel und Control Center. {}",
        *host, kNichtsAngelegt));
  // Only a definite no stops the run. An unknown result passes, so a server whose IPv4 state was
  // never stored can still be set up.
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
  // The text was trimmed first, so blanks around the password count neither here nor towards the
  // minimum length.
  if (control.empty()) return std::unexpected(std::string("Das Steuer-Passwort fehlt (Bots → VPS-Verbindung)."));
  // Comes before the ASCII check, so a password of 11 characters with an umlaut is reported as too
  // short, not as having a wrong character.
  if (platform::character_count(control) < kSteuerPasswortMindestlaenge)
    return std::unexpected(fmt::format(
        "Das Steuer-Passwort braucht mindestens {} Zeichen. Unter Bots → VPS-Verbindung ein längeres eintragen (am "
        "einfachsten über „Erzeugen“).",
        kSteuerPasswortMindestlaenge));
  if (!vps_client::printable_ascii(control)) return std::unexpected(std::string(vps_client::kSteuerPasswortNurAscii));

  // 9. Telegram, never checked.
  const std::string telegram_token = gespeichert("telegram_token");
  // A missing token or chat id is simply the empty text and does not stop the set-up.
  const std::string telegram_chat_id = gespeichert("telegram_chat_id");

  // 10. The API wallet's end date.
  std::string gueltig_bis = konto->andere_boerse ? std::string() : api_gueltigkeit_lesen(state, request.account_id);

  const BotZugaenge zugaenge =
      bot_zugaenge_bauen(*konto, control, telegram_token, telegram_chat_id, std::move(gueltig_bis));

  // 11./12. A free port: what listens on the server and what the bots'
  // snippets already forward to.
  auto& laeufer = *umgebung.laeufer;
  // On a server without bot snippets the second probe command prints nothing, which leaves only
  // the listening sockets to avoid.
  auto probe = laeufer.ausfuehren(kPortProbe, server_skripte::kLimitPortProbe);
  if (!probe) return std::unexpected(probe.error());
  // Choosing a port reserves nothing. If something else takes it before the install, the script
  // can end with code 6, whose text asks for another run.
  const auto port = freien_port_waehlen(probe->stdout);
  if (!port) return std::unexpected(std::string("Auf dem Server ist kein Port zwischen 8100 und 8199 frei."));

  // 13. The settings; the language read fails quietly to "".
  auto sprache = config::get_setting(state, "language");
  // Either side can switch the test network on, and neither can switch it off for the other. The
  // check in step 7 looks at the account's flag alone.
  const bool testnet = konto->testnet || request.testnet;
  // From here on this function reads slug, signal symbol and timeframe from the settings and not
  // from the request, so the registration later gets the same values the install used.
  const BotVorgaben settings = bot_vorgaben_bauen(request, *port, sprache ? *sprache : std::string(), testnet);

  // 15.–17. The files and the install script.
  auto config_text = bot_vorlage_bauen(settings, zugaenge);
  // The content checks of the settings sit inside bot_vorlage_bauen, so their refusal arrives
  // here, after the port probe but still before the install.
  if (!config_text) return std::unexpected(config_text.error());
  // Built before the install although it is uploaded after it: unusable inputs then stop the run
  // while the server is still untouched. Without inputs it stays empty and the upload is skipped.
  std::optional<std::string> strategie;
  if (request.eingaben) {
    auto text = strategie_json_bauen(*request.eingaben, settings.timeframe);
    if (!text) return std::unexpected(text.error());
    strategie = std::move(*text);
  }
  auto skript = server_skripte::installationsskript_bauen(settings, *config_text);
  if (!skript) return std::unexpected(skript.error());

  // 18./19. The install.
  auto install = laeufer.ausfuehren(*skript, server_skripte::kLimitInstallUpdate);
  if (!install) return std::unexpected(install.error());
  // An error from the runner was handled above. Here the script did run, and its output together
  // with the exit code decides whether it finished; if not, the same two values select the text
  // for the trader.
  if (!skript_marker::fertig(install->stdout, install->exit_code))
    return std::unexpected(einrichtungsfehler_beschreiben(install->exit_code, install->stdout, settings.slug));
  log::get(kLogTarget)->info("Bot {} auf {} eingerichtet (Port {})", settings.slug, *host, *port);

  // 21. The strategy values beside config.json.
  if (strategie) {
    auto upload = strategie_hochladen_skript(settings.slug, *strategie);
    if (!upload) return std::unexpected(upload.error());
    auto out = laeufer.ausfuehren(*upload, server_skripte::kLimitStrategie);
    if (!out) return std::unexpected(out.error());
    if (!skript_marker::hat_zeile(out->stdout, "FERTIG"))
      return std::unexpected(fmt::format(
          "Bot {} ist eingerichtet, aber seine Strategie-Werte kamen nicht auf den Server. Bitte „Bot einrichten“ für "
          "diesen Bot noch einmal ausführen.",
          settings.slug));
  }

  // 22. What the install's watcher step reported.
  if (const auto waechter = config::waechter_marker(install->stdout))
    config::set_setting_flag(app, config::kWaechterAktiv, waechter);

  // 23. The address; its pin came with the server preparation.
  return Vorbereitet{.name = name,
                     .slug = settings.slug,
                     .base_url = fmt::format("https://{}/{}", *host, settings.slug),
                     .signal_symbol = settings.signal_symbol,
                     .timeframe = settings.timeframe,
                     .port = *port};
}

}  // namespace

// Collects the taken ports, then walks the range upwards and returns the first one not among them.
// If the output names 443, 8100 and 8101, the result is 8102; 443 is collected too but matches
// nothing in the range. A port named by both probe commands is stored twice without effect. The
// result is empty only when all 100 ports are taken.
std::optional<std::uint16_t> freien_port_waehlen(std::string_view ausgabe) {
  std::vector<std::uint16_t> belegt;
  for (auto zeile : skript_marker::skript_zeilen(ausgabe)) {
    std::string_view zahl = platform::trim_white_space(zeile);
    // std::from_chars accepts no leading plus sign, so "+8100" would otherwise be skipped.
    if (zahl.starts_with('+')) zahl.remove_prefix(1);
    std::uint16_t port = 0;
    const auto [ende, fehler] = std::from_chars(zahl.data(), zahl.data() + zahl.size(), port);
    // The whole line has to be the number. "8100x" stops before the end of the line, and 70000
    // does not fit 16 bits and sets the error; both are skipped.
    if (zahl.empty() || fehler != std::errc() || ende != zahl.data() + zahl.size()) continue;
    belegt.push_back(port);
  }
  // The counter is wider than a port, so the loop would still end if the upper limit were ever
  // raised to 65535, where a 16-bit counter would wrap to 0.
  for (std::uint32_t port = kErsterPort; port <= kLetzterPort; ++port)
    if (std::find(belegt.begin(), belegt.end(), port) == belegt.end()) return static_cast<std::uint16_t>(port);
  return std::nullopt;
}

// The output is used for codes 7 and 9 only, the slug for 3, 8 and 9. A code without its own case
// ends in the general text with its number.
std::string einrichtungsfehler_beschreiben(std::int32_t code, std::string_view ausgabe, std::string_view slug) {
  switch (code) {
    case 3:
      return fmt::format(
          "Einen Bot „{}“ gibt es auf dem Server schon. Die App überschreibt nichts — bitte eine andere Kennung wählen.",
          slug);
    case 4:
      return "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten).";
    case 5:
      return "Nginx hat den neuen Eintrag abgelehnt; er ist wieder entfernt. Auf dem Server hat sich sonst nichts "
             "geändert.";
    case 6:
      return "Der gewählte Port ist inzwischen belegt. Bitte noch einmal einrichten.";
    case 7: {
      // The service journal follows the marker line.
      const auto zeilen = skript_marker::skript_zeilen(ausgabe);
      std::string journal;
      // Starts at 1 to leave out the marker line. The break goes in front of each line but the
      // first, so the lines M, a, b give "a", a break and "b", with nothing trailing. Empty output
      // gives an empty journal.
      for (std::size_t i = 1; i < zeilen.size(); ++i) {
        if (i > 1) journal += '\n';
        journal += zeilen[i];
      }
      return "Der Dienst des Bots startet nicht; er ist wieder entfernt. Letzte Meldungen:\n" + journal;
    }
    case 8:
      return fmt::format(
          "Unter /{} antwortet auf dem Server schon etwas anderes — ein anderer Bot oder Dienst. Die App nimmt diesen "
          "Weg nicht weg. Bitte eine andere Kennung wählen.",
          slug);
    case 9: {
      // The first marker line decides, even when it carries no code.
      static constexpr std::size_t kMarkerLaenge = 19;  // "WEG_ANTWORTET_NICHT"
      // Stays in place when no marker line is found or the marker carries nothing after it. A line
      // "WEG_ANTWORTET_NICHT 502" turns it into "Antwort 502".
      std::string grund = "keine Antwort";
      for (auto zeile : skript_marker::skript_zeilen(ausgabe)) {
        if (zeile.size() < kMarkerLaenge || !zeile.starts_with("WEG_ANTWORTET_NICHT")) continue;
        const auto rest = platform::trim_white_space(zeile.substr(kMarkerLaenge));
        if (!rest.empty()) grund = fmt::format("Antwort {}", rest);
        break;
      }
      return fmt::format(
          "Der Bot lief, aber über den Webserver war /{} nicht zu erreichen ({}). Er ist wieder entfernt, auf dem "
          "Server hat sich sonst nichts geändert — bitte noch einmal einrichten.",
          slug, grund);
    }
    default:
      return fmt::format("Einrichten gescheitert (Code {}).", code);
  }
}

EinrichtungsUmgebung echte_umgebung(App& app, AppState& state) {
  // The two functions hold `app` and `state` by reference, so the environment must not outlive
  // them. The runner is shared, so copies of the environment use the same one.
  return EinrichtungsUmgebung{
      .laeufer = std::make_shared<server_skripte::SshLaeufer>(app),
      .eintragen = [&state](std::string_view name,
                            std::string_view base_url) { return bot_registry::add_bot(state, name, base_url); },
      .pausieren = [&app](std::chrono::milliseconds dauer,
                          std::function<void()> weiter) { pause_auf_zeitgeber(app.runtime(), dauer, std::move(weiter)); },
  };
}

SpaeteAntwort<EingerichteterBot> bot_einrichtung_ausfuehren(App& app, AppState& state, const NeuerBot& request,
                                                            EinrichtungsUmgebung umgebung) {
  auto bereit = vorbereiten(app, state, request, umgebung);
  // The refusal is wrapped as an answer that is already there, so callers handle early and late
  // failures the same way.
  if (!bereit) return SpaeteAntwort<EingerichteterBot>::sofort(std::unexpected(std::move(bereit.error())));
  // The environment is moved only now because the preparation above still used it. The account id
  // is copied, since a delayed try may run when the request no longer exists.
  auto a = std::make_shared<Anmeldung>(Anmeldung{.app = app,
                                                 .state = state,
                                                 .umgebung = std::move(umgebung),
                                                 .antwort = {},
                                                 .name = std::move(bereit->name),
                                                 .slug = std::move(bereit->slug),
                                                 .base_url = std::move(bereit->base_url),
                                                 .signal_symbol = std::move(bereit->signal_symbol),
                                                 .timeframe = std::move(bereit->timeframe),
                                                 .account_id = request.account_id,
                                                 .port = bereit->port});
  // Taken before the next line, which moves the record away and leaves `a` null. The first try
  // runs on this thread, so the answer may already be set when it is returned.
  auto antwort = a->antwort;
  anmelden(std::move(a));
  return antwort;
}

SpaeteAntwort<nlohmann::ordered_json> bot_einrichten(App& app, AppState& state, const NeuerBot& request,
                                                     EinrichtungsUmgebung umgebung) {
  // Worked out up front because the request may be gone when the answer comes. The failure entry
  // needs it, as a failed run yields no bot to name.
  std::string slug = kennung_aus(request.slug);
  auto lauf = bot_einrichtung_ausfuehren(app, state, request, std::move(umgebung));
  // May run after this function has returned, so it owns the slug and touches nothing of the
  // request.
  return lauf.danach([&state, slug = std::move(slug)](const Ergebnis& answer) -> std::expected<nlohmann::ordered_json, std::string> {
    if (auto db = state.db.lock()) {
      if (answer)
        db::log_activity(**db, "bot", "bot_setup_ok", {{"name", answer->name}, {"url", answer->base_url}});
      else
        db::log_activity(**db, "bot", "bot_setup_failed", {{"slug", slug}, {"error", answer.error()}});
    }
    // The error is passed on unchanged, so the caller sees the same text as the activity entry.
    if (!answer) return std::unexpected(answer.error());
    nlohmann::ordered_json json;
    to_json(json, *answer);
    return json;
  });
}

// Supplies the real environment; the longer overload accepts any other runner, registration and
// pause.
SpaeteAntwort<nlohmann::ordered_json> bot_einrichten(App& app, AppState& state, const NeuerBot& request) {
  return bot_einrichten(app, state, request, echte_umgebung(app, state));
}

}  // namespace korvex::bot_einrichtung
