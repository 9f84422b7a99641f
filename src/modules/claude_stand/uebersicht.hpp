#pragma once
// The overview's record (route, bots, plan for the next bot), the set-up
// checklist, and the refresh of the bots' registration with the signal
// service that both run first.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/claude_stand/app_stand.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex {
class App;
}

namespace korvex::claude_stand {

struct WegStand {
  std::vector<Schritt> schritte;
  std::string lage;
  std::optional<std::string> asset;
  std::string quelle;
};
void to_json(nlohmann::ordered_json& json, const WegStand& weg);

struct UebersichtBot {
  std::int64_t id = 0;
  std::string name;
  std::string coin;
  std::optional<std::string> signal;
  bool gestartet = false;
  bool alarme = false;
  bool ueberwacht = false;
};
void to_json(nlohmann::ordered_json& json, const UebersichtBot& bot);

struct NaechsterBot {
  std::vector<Schritt> schritte;
  std::optional<std::string> coin;
  std::optional<std::string> asset;
  std::string quelle;
  bool begonnen = false;
};
void to_json(nlohmann::ordered_json& json, const NaechsterBot& naechster);

struct UebersichtStand {
  WegStand weg;
  std::vector<UebersichtBot> bots;
  NaechsterBot naechster;
};
void to_json(nlohmann::ordered_json& json, const UebersichtStand& stand);

inline constexpr std::string_view kUebersichtBots =
    "SELECT id, name, symbol, signal_symbol, signal_timeframe FROM bot_instances\n"
    "          WHERE active = 1 AND account_id IS NOT NULL AND account_id <> '' ORDER BY id";
inline constexpr std::string_view kAbgleichBots =
    "SELECT id, base_url FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''";

// When the bots were last asked, so that they are asked at most once a
// minute. The clock answers whole seconds since the Unix epoch.
class AlarmAbgleich {
 public:
  using Uhr = std::function<std::int64_t()>;
  explicit AlarmAbgleich(Uhr uhr = system_seconds, vps_client::PinnedOptions options = {})
      : uhr_(std::move(uhr)), options_(std::move(options)) {}

  // Claims the refresh when a minute has passed since the last one. The check
  // and the update are two relaxed steps: two callers at once may both poll.
  bool faellig();
  const vps_client::PinnedOptions& options() const { return options_; }

  static std::int64_t system_seconds();

 private:
  Uhr uhr_;
  vps_client::PinnedOptions options_;
  std::atomic<std::uint64_t> zuletzt_{0};
};

// The one refresh state of the process.
AlarmAbgleich& alarm_abgleich();

// Asks every bot with an account, one after the other and without the lock,
// for its registration and writes both direction flags of every bot that
// answered with one, in one lock hold.
void sync_alarm_flags(App& app, AlarmAbgleich& abgleich = alarm_abgleich());

// The coin of a market symbol: "BINANCE:BTCUSDT.P" → "BTC".
std::string coin_of_symbol(std::string_view symbol);

UebersichtStand uebersicht_stand(App& app, AlarmAbgleich& abgleich = alarm_abgleich());
WegStand einrichtung_stand(App& app, AlarmAbgleich& abgleich = alarm_abgleich());

}  // namespace korvex::claude_stand
