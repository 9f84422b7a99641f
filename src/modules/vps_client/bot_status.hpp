#pragma once
// The bot's status reply: read strictly as the typed `RawStatus`, or freely
// as `VpsBotStatus` for the page's bot cards.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::vps_client {

struct ZirpelStand {
  bool angemeldet = false;
};

struct BotLogEntry {
  std::string time;
  std::string msg;
  std::string type;
};
void to_json(nlohmann::ordered_json& json, const BotLogEntry& entry);

struct RawStatus {
  bool running = false;
  bool paused = false;
  std::optional<std::string> position;
  std::optional<std::string> entry;  // decimal text; a number sent is kept as its shortest text
  double balance = 0;
  std::optional<std::string> waehrung;
  std::optional<std::string> heartbeat;
  std::vector<BotLogEntry> log;
  std::optional<double> size;
  std::optional<std::string> liq_price;  // like `entry`
  std::optional<double> pnl_usdt;
  std::optional<double> pnl_pct;
  std::optional<std::string> symbol;
  std::optional<std::uint32_t> leverage;
  std::optional<double> sl_pct;
  std::optional<double> reserve_pct;
  std::optional<std::string> timeframe;
  std::optional<ZirpelStand> zirpel;
};

// The whole body as `RawStatus`, or the strict reader's text.
std::expected<RawStatus, std::string> read_raw_status(std::string_view body);
// The same for a value already read.
std::expected<RawStatus, std::string> raw_status_from(const nlohmann::json& value);

// The reply's `position` trimmed and upper-cased; nothing when absent, no
// text, empty, "KEIN TRADE", "NONE" or "FLAT".
std::optional<std::string> normalize_position(const nlohmann::json& reply);

// The answer of `vps_bot_status`; numbers that are not finite are written null.
struct VpsBotStatus {
  std::optional<std::string> symbol;
  bool running = false;
  bool paused = false;
  std::optional<std::string> position;
  std::optional<double> entry_px;
  std::optional<double> size;
  std::optional<double> pnl;
  double leverage = 0;
  double reserve_pct = 0;
  std::optional<double> sl_pct;
  std::optional<std::string> timeframe;
  std::optional<std::string> margin_mode;
  std::optional<std::string> boerse;
  std::optional<double> balance;
  std::optional<std::string> waehrung;
  std::optional<std::string> heartbeat;
  std::optional<double> liq_price;
  std::optional<double> pnl_pct;
  nlohmann::json pruefung;  // an object, or null
  std::string timestamp;
};
void to_json(nlohmann::ordered_json& json, const VpsBotStatus& status);

// Fills `VpsBotStatus` from any JSON value; never fails.
VpsBotStatus vps_bot_status_from(const nlohmann::json& reply, std::string timestamp);

inline constexpr std::chrono::milliseconds kStatusLimit{5'000};
inline constexpr std::chrono::milliseconds kKartenLimit{10'000};

// GET "{base_url}/status" over the pinned client with the bot's credentials.
std::expected<RawStatus, std::string> fetch_bot_status(std::string_view base_url,
                                                       std::chrono::milliseconds limit = kStatusLimit,
                                                       PinnedOptions options = {});
// The same within a round of polls: the password and the pins as the round read them.
std::expected<RawStatus, std::string> fetch_bot_status(std::string_view base_url, const Runde& runde,
                                                       std::chrono::milliseconds limit = kStatusLimit);

// The status of a registered bot for the page.
std::expected<VpsBotStatus, std::string> vps_bot_status(AppState& state, std::int64_t bot_id,
                                                        std::chrono::milliseconds limit = kKartenLimit,
                                                        PinnedOptions options = {});

}  // namespace korvex::vps_client
