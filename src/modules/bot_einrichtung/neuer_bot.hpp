#pragma once
// The page's request for a new bot (`NeuerBot`), the checked settings made
// from it (`BotVorgaben`), the coin spelling and the content checks that every
// builder of a bot's files runs first.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::bot_einrichtung {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::bot_einrichtung";

// Closing sentence of every refusal given before anything changes on the server.
inline constexpr std::string_view kNichtsAngelegt = "Auf dem Server ist nichts angelegt worden.";

struct NeuerBot {
  static constexpr std::string_view kRecordName = "NeuerBot";

  std::string name;
  std::string slug;
  std::string symbol;
  std::string signal_symbol;
  std::string timeframe;
  std::uint32_t leverage = 0;
  double reserve_pct = 0;
  std::optional<double> max_usdt;
  std::optional<double> sl_pct;
  std::string account_id;
  bool cross = false;
  bool dry_run = false;
  bool testnet = false;
  std::optional<std::vector<double>> eingaben;

  // The object form (keys in any order, others ignored) or the fourteen
  // elements in declared order; the reader's texts name "struct NeuerBot".
  static std::expected<NeuerBot, std::string> read(const nlohmann::json& value);
};

struct BotVorgaben {
  std::optional<double> max_usdt;
  std::optional<double> sl_pct;
  std::string slug;
  std::string symbol;
  std::string signal_symbol;
  std::string timeframe;
  std::string sprache;
  double reserve_pct = 0;
  std::uint32_t leverage = 0;
  std::uint16_t port = 0;
  bool cross = false;
  bool dry_run = false;
  bool testnet = false;
};

inline constexpr std::array<std::string_view, 7> kReservierteKennungen = {
    "venv", "panel", "status", "config", "control", "updates", "webhook",
};

// Trimmed; with a ":" the dex before it lower-cased and the rest upper-cased
// (each part trimmed), otherwise the whole text upper-cased.
std::string muenze_schreiben(std::string_view text);

// The request's slug as the run uses it everywhere: trimmed, lower-cased.
std::string kennung_aus(std::string_view slug);

// The settings of a request on the chosen port. `testnet` is the account's
// test-network mark or'ed with the request's flag by the caller.
BotVorgaben bot_vorgaben_bauen(const NeuerBot& request, std::uint16_t port, std::string sprache, bool testnet);

// The ten checks in their order; the first failing one answers its text.
std::expected<void, std::string> bot_eingaben_pruefen(const BotVorgaben& settings);

// The shortest decimal text that reads back to `value`, never with an
// exponent ("0.00001", "100", "99.9").
std::string kuerzeste_zahl(double value);

}  // namespace korvex::bot_einrichtung
