#pragma once
// The checks of the chosen exchange account before a bot is set up: one bot
// per account, keys present and well-formed, a sub-account and not the main
// account, and no second name for a sub-account already in use.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"

namespace korvex::bot_einrichtung {

inline constexpr std::string_view kBotsMitKonto =
    "SELECT account_id, name FROM bot_instances\n"
    "                  WHERE account_id IS NOT NULL AND account_id <> '' ORDER BY sort_order, id";
inline constexpr std::string_view kKontenNamen = "SELECT id, name FROM hl_accounts";

struct BotMitKonto {
  std::string account_id;
  std::string name;
};
using KontoNamen = std::map<std::string, std::string, std::less<>>;

struct KontoPruefung {
  std::string konto_name;
  bool testnet = false;
  bool andere_boerse = false;
  std::string boerse;
  bool ohne_schluessel = false;
  std::string private_key;
  std::string master_address;
  std::string account_address;
  std::string api_key;
  std::string api_secret;
  std::string api_passphrase;
};

// Takes the lock for both statements only; the store is read without it.
std::expected<KontoPruefung, std::string> konto_pruefen(AppState& state, std::string_view account_id, bool dry_run);

std::expected<std::pair<std::vector<BotMitKonto>, KontoNamen>, std::string> konten_und_bots_laden(AppState& state);
std::string konto_schluessel(std::string_view key, std::string_view account_id);
// The stored value as stored; the empty text when absent or unreadable.
std::string konto_zugang_laden(std::string_view key, std::string_view account_id);
std::string konto_anzeigename(const KontoNamen& namen, std::string_view account_id);
std::string konto_belegt_meldung_bauen(std::string_view konto, std::string_view bot);
std::optional<std::string> adressen_meldung_bauen(std::string_view master, std::string_view account);
std::string adresse_doppelt_meldung_bauen(std::string_view konto, std::string_view anderes_konto, std::string_view bot);

}  // namespace korvex::bot_einrichtung
