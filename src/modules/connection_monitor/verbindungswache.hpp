#pragma once
// The Hyperliquid connection watch: asks the main net's /info again and
// again, tells the page after every poll (`connection_status`), and sends a
// Telegram notice when the verdict changes. Three failed polls in a row make
// the connection count as lost; any HTTP reply counts as an answer.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/runtime.hpp"
#include "modules/connection_monitor/connection_state.hpp"
#include "modules/telegram/telegram.hpp"

namespace korvex {
class App;
}

namespace korvex::connection_monitor {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::connection_monitor";

struct WatchSettings {
  std::string info_url;                             // the main net's /info
  Pause pause_connected{std::chrono::seconds(30)};  // after a successful poll
  Pause pause_after_failure{std::chrono::seconds(10)};
  std::chrono::milliseconds limit{8'000};  // per poll, until the response head
  telegram::TelegramSettings telegram;
  ConnectionSlot* slot = nullptr;  // the process's slot when not set

  // The process's addresses and slot with the standard periods.
  static WatchSettings standard();
};

// The failure counter after one more failed poll (it stops at its maximum).
std::uint32_t count_failure(std::uint32_t failures);
// The verdict: connected while fewer than three polls in a row failed.
bool verdict(std::uint32_t failures);

// The notice text for a changed verdict, footer included.
std::string verbindungswache_notice_text(bool connected);
// Logs the change and hands its notice to Telegram (dropped without access);
// never waits for the message.
void verbindungswache_notice(Runtime& runtime, bool connected, const telegram::TelegramSettings& settings);

class Verbindungswache {
 public:
  Verbindungswache(App& app, WatchSettings settings);

  // One poll with everything after it (counter, slot, event, notice);
  // answers the pause before the next one.
  Pause poll();

  std::uint32_t failures() const { return failures_; }
  const WatchSettings& settings() const { return settings_; }

 private:
  bool ask_hyperliquid() const;

  App& app_;
  WatchSettings settings_;
  std::uint32_t failures_ = 0;
};

// Logs the start and runs the watch as a background task for the life of the
// runtime: the first poll at once, then the pause each poll answers.
void start_verbindungswache(App& app, WatchSettings settings = WatchSettings::standard());

}  // namespace korvex::connection_monitor
