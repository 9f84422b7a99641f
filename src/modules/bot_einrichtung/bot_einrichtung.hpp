#pragma once
// The set-up run of a new bot: the checks before anything happens on the
// server, in their fixed order, the port probe, the install and the strategy
// upload over the script runner, the registration with its tries, and the
// command around it with its activity entry.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "app/spaete_antwort.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"
#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/bot_einrichtung/konto_pruefung.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"

namespace korvex {
class App;
}

namespace korvex::bot_einrichtung {

inline constexpr std::size_t kSteuerPasswortMindestlaenge = 12;
inline constexpr std::string_view kApiGueltigkeit = "SELECT api_valid_until FROM hl_accounts WHERE id = ?1";
inline constexpr std::string_view kSignalSpalten =
    "UPDATE bot_instances SET signal_symbol = ?2, signal_timeframe = ?3, account_id = ?4 WHERE id = ?1";
inline constexpr std::uint16_t kErsterPort = 8100;
inline constexpr std::uint16_t kLetzterPort = 8199;
inline constexpr int kAnmeldeVersuche = 3;
inline constexpr std::chrono::milliseconds kAnmeldePause{2000};

// Prints the local ports of the listening TCP sockets and the ports the
// bots' web-server snippets forward to, one number per line.
inline constexpr std::string_view kPortProbe =
    "\n"
    "ss -ltnH 2>/dev/null | awk '{print $4}' | sed 's/.*://'\n"
    "cat /etc/nginx/korvex-bots.d/*.conf 2>/dev/null | grep -oE '127\\.0\\.0\\.1:[0-9]+' | sed 's/.*://'\n";

struct EingerichteterBot {
  std::int64_t bot_id = 0;
  std::string name;
  std::string base_url;
  std::uint16_t port = 0;
};
void to_json(nlohmann::ordered_json& json, const EingerichteterBot& bot);

// The account's API-wallet end date; the empty text for NULL, no row, a
// database error or a broken lock.
std::string api_gueltigkeit_lesen(AppState& state, std::string_view account_id);

// The access values of the new bot from the account result, each trimmed.
BotZugaenge bot_zugaenge_bauen(const KontoPruefung& konto, std::string_view control_secret,
                               std::string_view telegram_token, std::string_view telegram_chat_id,
                               std::string api_gueltig_bis);

// The first port from 8100 to 8199 that no line of the probe output names
// (lines trimmed; those that are no 16-bit number are skipped).
std::optional<std::uint16_t> freien_port_waehlen(std::string_view ausgabe);

// The trader's text for a failed install script, by its exit code.
std::string einrichtungsfehler_beschreiben(std::int32_t code, std::string_view ausgabe, std::string_view slug);

// What the run reaches outside the application: the script runner, the add
// steps of the bot registry, and the pause between registration tries.
struct EinrichtungsUmgebung {
  std::shared_ptr<server_skripte::SkriptLaeufer> laeufer;
  std::function<std::expected<bot_registry::BotInstance, std::string>(std::string_view name, std::string_view base_url)>
      eintragen;
  // Calls `weiter` once `dauer` has passed, without holding a worker meanwhile.
  std::function<void(std::chrono::milliseconds dauer, std::function<void()> weiter)> pausieren;
};

// The stored server over SSH, `bot_registry::add_bot`, and a timer of the
// application's runtime whose end hands `weiter` to the worker pool.
EinrichtungsUmgebung echte_umgebung(App& app, AppState& state);

// The run. Its checks and server steps run on the calling worker; the
// registration tries follow on the worker pool after timer pauses, so the
// answer may come after the call has returned. `state` lives as long as the
// application.
SpaeteAntwort<EingerichteterBot> bot_einrichtung_ausfuehren(App& app, AppState& state, const NeuerBot& request,
                                                            EinrichtungsUmgebung umgebung);

// The command: the run, then "bot_setup_ok" or "bot_setup_failed" under the
// lock (skipped when it is broken).
SpaeteAntwort<nlohmann::ordered_json> bot_einrichten(App& app, AppState& state, const NeuerBot& request,
                                                     EinrichtungsUmgebung umgebung);
SpaeteAntwort<nlohmann::ordered_json> bot_einrichten(App& app, AppState& state, const NeuerBot& request);

}  // namespace korvex::bot_einrichtung
