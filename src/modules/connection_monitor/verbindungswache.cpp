/*
 * Polls Hyperliquid over HTTP and turns the outcomes into a connected or lost verdict. One pass of
 * poll() asks the host, updates the failure counter, stores the verdict in the shared slot, emits
 * the event to the page and picks the pause before the next pass. The verdict that was in the slot
 * before is what a change is measured against, so the slot has to be read before it is
 * overwritten. The background task keeps one watch object for its whole run, which is how the
 * counter survives from pass to pass.
 */
#include "modules/connection_monitor/verbindungswache.hpp"

#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/logging.hpp"
#include "app/utc_time.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::connection_monitor {

namespace {

long long whole_seconds(Pause pause) { return std::chrono::duration_cast<std::chrono::seconds>(pause).count(); }

}  // namespace

WatchSettings WatchSettings::standard() {
  WatchSettings settings;
  settings.info_url = platform::service_urls().url(platform::Service::hyperliquid) + "/info";
  settings.telegram = telegram::TelegramSettings::standard();
  return settings;
}

std::uint32_t count_failure(std::uint32_t failures) {
  // Stays at the maximum, because a wrap to 0 would turn a long outage into a connected verdict.
  return failures == std::numeric_limits<std::uint32_t>::max() ? failures : failures + 1;
}

// 0, 1 and 2 failures still count as connected; the third flips the verdict. With the standard 10
// s retry pause that is at least 20 s after the first failure.
bool verdict(std::uint32_t failures) { return failures < 3; }

std::string verbindungswache_notice_text(bool connected) {
  return std::string(connected ? "✅ Verbindung wiederhergestellt\nHyperliquid erreichbar"
                               : "⚠️ Verbindung getrennt\nHyperliquid nicht erreichbar") +
         std::string(telegram::kNoticeFooter);
}

void verbindungswache_notice(Runtime& runtime, bool connected, const telegram::TelegramSettings& settings) {
  auto logger = log::get(kLogTarget);
  if (connected)
    logger->info("Verbindung zu Hyperliquid wiederhergestellt");
  else
    logger->warn("Verbindung zu Hyperliquid verloren");
  telegram::send_telegram_notice(runtime, verbindungswache_notice_text(connected), settings);
}

Verbindungswache::Verbindungswache(App& app, WatchSettings settings) : app_(app), settings_(std::move(settings)) {
  // Filled in here because poll() dereferences the slot without a null check.
  if (!settings_.slot) settings_.slot = &connection_state();
}

bool Verbindungswache::ask_hyperliquid() const {
  auto logger = log::get(kLogTarget);
  platform::HttpClientOptions options;
  options.limit = settings_.limit;
  options.head_only = true;  // the body is never read
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) {
    // A client that cannot be built counts as a failed poll, just like an unreachable host.
    logger->warn("Verbindungswache: kein HTTP-Client: {}", client.error());
    return false;
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = settings_.info_url;
  request.json_body = R"({"type":"meta"})";
  auto reply = client->send(request);
  long status = 0;
  if (reply) {
    status = reply->status;
  } else if (reply.error().head_arrived) {
    // The transfer failed after the response head had arrived. The host did answer, so this still
    // counts as reached.
    status = reply.error().status;
  } else {
    logger->warn("Verbindungswache: Hyperliquid nicht erreichbar: {}", reply.error().message);
    return false;
  }
  // Any reply is an answer: the host is there, whatever it says.
  if (status < 200 || status > 299)
    logger->debug("Verbindungswache: Hyperliquid antwortet {}", platform::status_line(status));
  return true;
}

Pause Verbindungswache::poll() {
  // A single success clears the counter: fail, fail, success, fail leaves it at 1, not 3.
  failures_ = ask_hyperliquid() ? 0 : count_failure(failures_);
  const bool connected = verdict(failures_);

  std::optional<bool> previous;
  // The lock ends with this if/else, so the event and the notice go out without holding it. If it
  // cannot be taken, previous stays empty.
  if (auto slot = settings_.slot->lock()) {
    previous = **slot;
    **slot = connected;
  } else {
    log::get(kLogTarget)->warn("Verbindungswache: Zustand nicht lesbar: {}", slot.error());
  }

  nlohmann::ordered_json event;
  event["connected"] = connected;
  event["timestamp"] = now_iso_utc();
  (void)app_.emit("connection_status", event);

  // With no earlier verdict there is no change to report, so the state is logged and no Telegram
  // notice is sent.
  if (!previous) {
    log::get(kLogTarget)->info("Verbindungswache: Hyperliquid ist {}", connected ? "erreichbar" : "nicht erreichbar");
  } else if (*previous != connected) {
    verbindungswache_notice(app_.runtime(), connected, settings_.telegram);
  }
  // Follows the counter, not the verdict: after one failure the state is still connected, but the
  // next poll already comes after the shorter pause.
  return failures_ == 0 ? settings_.pause_connected : settings_.pause_after_failure;
}

void start_verbindungswache(App& app, WatchSettings settings) {
  // Reads the pauses before settings is moved into the watch below.
  log::get(kLogTarget)->info("Verbindungswache gestartet — Abfrage alle {}s, nach einem Abriss alle {}s",
                             whole_seconds(settings.pause_connected), whole_seconds(settings.pause_after_failure));
  auto watch = std::make_shared<Verbindungswache>(app, std::move(settings));
  start_background_task(app.runtime(), "verbindungswache", Pause(0), [watch] {
    // The task would start over at once after a throwing pass; wait as after
    // a failed poll instead of asking Hyperliquid in a tight loop.
    try {
      return watch->poll();
    } catch (const std::exception& e) {
      log::get(kLogTarget)->warn("Verbindungswache: Abfrage abgebrochen: {}", e.what());
      return watch->settings().pause_after_failure;
    }
  });
}

}  // namespace korvex::connection_monitor
