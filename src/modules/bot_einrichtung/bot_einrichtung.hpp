#pragma once
// The set-up run of a new bot: the checks before anything happens on the
// server, in their fixed order, and the command around it with its activity
// entry.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/bot_einrichtung/konto_pruefung.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"

namespace korvex {
class App;
}

namespace korvex::bot_einrichtung {

inline constexpr std::size_t kSteuerPasswortMindestlaenge = 12;
inline constexpr std::string_view kApiGueltigkeit = "SELECT api_valid_until FROM hl_accounts WHERE id = ?1";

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

std::expected<EingerichteterBot, std::string> bot_einrichtung_ausfuehren(App& app, AppState& state,
                                                                         const NeuerBot& request);

// The command: the run, then "bot_setup_ok" or "bot_setup_failed" under the
// lock (skipped when it is broken).
std::expected<nlohmann::ordered_json, std::string> bot_einrichten(App& app, AppState& state, const NeuerBot& request);

}  // namespace korvex::bot_einrichtung
