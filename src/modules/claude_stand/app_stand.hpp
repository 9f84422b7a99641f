#pragma once
// The set-up and trading status, worked out afresh on every call from what is
// stored (settings and flags, credential entries, the AI access, accounts,
// bots, saved analyses, the last optimisation report): the record, the route
// to the next bot, the twelve set-up steps and the text the assistant gets.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/setup_flags.hpp"
#include "db/connection.hpp"
#include "modules/credential_store/accounts.hpp"

namespace korvex {
class App;
}

namespace korvex::claude_stand {

using config::Tristand;

// Accounts that no bot uses yet, by how far their credentials are.
struct KontoLage {
  std::uint64_t gesamt = 0;
  std::uint64_t frei_vollstaendig = 0;
  std::uint64_t frei_ohne_datum = 0;
  std::uint64_t frei_unvollstaendig = 0;
};

// The route: which bot is worked on now, from which source, how far it got.
struct Weg {
  std::optional<std::string> asset;
  std::string lage = "erster";  // "erster", "weiterer", "in_arbeit", "fertig"
  std::string quelle;           // "bericht", "bot" or empty
  std::optional<std::string> konto;  // "datum", "unvollstaendig", "kein_freies", "kein_konto"
  bool bericht = false;
  bool bot = false;
  bool gestartet = false;
  bool alarme = false;
  bool operator==(const Weg&) const = default;
};

struct LetzterBericht {
  std::string asset;      // upper case
  std::string timeframe;  // possibly empty
  bool operator==(const LetzterBericht&) const = default;
};

// One active bot the application set up itself.
struct BotFortschritt {
  std::int64_t id = 0;
  std::optional<std::string> signal_symbol;
  std::optional<std::string> signal_timeframe;
  bool gestartet = false;
  bool alarme = false;
  bool fertig() const { return gestartet && alarme; }
};

struct AppStand {
  std::string sprache;
  Weg weg;
  std::uint64_t konten = 0;
  std::uint64_t konten_zugang = 0;
  std::uint64_t konten_ablauf = 0;
  std::uint64_t konten_ablauf_bald = 0;
  KontoLage konto_lage;
  std::uint64_t bots = 0;
  std::uint64_t bots_mit_signal = 0;
  std::uint64_t bots_mit_konto = 0;
  std::uint64_t analysen = 0;
  bool claude = false;
  bool telegram = false;
  bool server_adresse = false;
  bool vps_adresse = false;
  bool steuer_passwort = false;
  bool web_panel = false;
  Tristand engine_bereit = Tristand::unbekannt;
  Tristand server_verbunden = Tristand::unbekannt;
  Tristand server_vorbereitet = Tristand::unbekannt;
  Tristand server_ipv4 = Tristand::unbekannt;
  Tristand waechter_aktiv = Tristand::unbekannt;
};

// One set-up step; the page gets it with the members in this order.
struct Schritt {
  std::uint8_t nr = 0;
  std::string id;
  bool erledigt = false;
  std::optional<std::string> fehlt;
  bool empfohlen = false;
  std::string teil;  // "einmal" or "bot"
  bool ruhend = false;
  bool operator==(const Schritt&) const = default;
};
void to_json(nlohmann::ordered_json& json, const Schritt& schritt);

inline constexpr std::string_view kAnzahlBots = "SELECT COUNT(*) FROM bot_instances WHERE active = 1";
inline constexpr std::string_view kAnzahlBotsMitSignal =
    "SELECT COUNT(*) FROM bot_instances WHERE active = 1\n"
    "           AND signal_symbol IS NOT NULL AND signal_timeframe IS NOT NULL";
inline constexpr std::string_view kAnzahlBotsMitKonto =
    "SELECT COUNT(*) FROM bot_instances WHERE active = 1\n"
    "           AND account_id IS NOT NULL AND account_id <> ''";
inline constexpr std::string_view kAnzahlAnalysen = "SELECT COUNT(*) FROM scan_archiv";
inline constexpr std::string_view kBenutzteKonten =
    "SELECT DISTINCT account_id FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''";
inline constexpr std::string_view kBotFortschritt =
    "SELECT id, signal_symbol, signal_timeframe FROM bot_instances\n"
    "          WHERE active = 1 AND account_id IS NOT NULL AND account_id <> '' ORDER BY id";
inline constexpr std::string_view kLetzterBerichtKey = "optuna_last_report";

// The first column of the single row as a count; below 1 or any error: 0.
std::uint64_t count_rows(db::Connection& connection, std::string_view sql);

// Whether the account holds the credentials its exchange needs.
bool credentials_present(const credential_store::AccountItem& account);

// The setting `optuna_last_report` as asset and timeframe; nothing when it is
// missing, no JSON or names no asset. The caller holds the lock.
std::optional<LetzterBericht> read_last_report(db::Connection& connection);

// "BTC · 4h": the timeframe in minutes written as hours when it divides by 60.
std::string asset_label(std::string_view asset, std::string_view timeframe);

// What stands in the way of an account for the next bot; nothing when a free
// complete account exists.
std::optional<std::string> konto_hindernis(const KontoLage& lage);

Weg compute_weg(const std::optional<LetzterBericht>& bericht, const std::vector<BotFortschritt>& bots,
                const KontoLage& lage);

// The German title of a step key; empty for an unknown key.
std::string_view schritt_titel(std::string_view id);

// The twelve steps in table order.
std::vector<Schritt> build_schritte(const AppStand& stand);

// The status for the assistant: yes/no facts, counts, the next open step.
std::string stand_text(const AppStand& stand);

// What the credential store and the AI access say; read before the lock.
struct GeheimnisStand {
  bool claude = false;
  bool telegram = false;
  bool server_adresse = false;
  bool vps_adresse = false;
  bool steuer_passwort = false;
};
GeheimnisStand read_geheimnis_stand(const App& app);

// The record when the database cannot be read: nothing counted, nothing
// known, the route at its very start; the credential facts kept.
AppStand fallback_stand(const GeheimnisStand& geheimnisse);

// The database part of the status on a connection whose lock the caller
// holds (statements only, credential reads of the account list included).
void read_database_stand(db::Connection& connection, AppStand& stand, credential_store::Date today);

// The whole record: credentials and access first, then one lock hold for the
// database. Never fails; a missing `AppState` is a programming error.
AppStand collect_stand(App& app);

}  // namespace korvex::claude_stand
