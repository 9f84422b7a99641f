#pragma once
// The page's three ways to drive a bot: a manual LONG/SHORT signal, a control
// action, and the risk settings. Each looks the bot up, sends one POST with
// the control password in its JSON body and answers a text or `BotRisiko`,
// or the German error text the page shows unchanged.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::vps_client {

inline constexpr std::chrono::milliseconds kSteuerLimit{10'000};

// Settings in force after `push_bot_config`.
struct BotRisiko {
  std::uint32_t leverage = 0;
  double reserve_pct = 0;
  std::optional<double> max_usdt;  // nothing: no maximum
};
void to_json(nlohmann::ordered_json& json, const BotRisiko& risiko);

// How the requests are sent; tests shorten the limit and name their anchor.
struct SendSettings {
  std::chrono::milliseconds limit = kSteuerLimit;
  PinnedOptions pinned;
};

std::expected<std::string, std::string> send_bot_signal(AppState& state, std::int64_t bot_id,
                                                        const std::string& direction, const SendSettings& send = {});
std::expected<std::string, std::string> send_bot_control(AppState& state, std::int64_t bot_id,
                                                         const std::string& action, const SendSettings& send = {});
std::expected<BotRisiko, std::string> push_bot_config(AppState& state, std::int64_t bot_id, std::uint32_t leverage,
                                                      double reserve_pct, std::optional<double> max_usdt,
                                                      const SendSettings& send = {});

}  // namespace korvex::vps_client
