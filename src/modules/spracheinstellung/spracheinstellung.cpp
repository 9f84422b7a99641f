/*
 * Answers whether voice input is on and which way it takes, "web" or "lokal", and stores the
 * on/off switch. A valid stored way wins; otherwise standard_weg picks one from the processor
 * count and the web engine's availability. Each read takes the database lock for itself and gives
 * it back, so callers must not hold that lock when they call in.
 */
#include "modules/spracheinstellung/spracheinstellung.hpp"

#include <thread>

#include "config/settings.hpp"
#include "db/activity_log.hpp"
#include "platform/web_speech.hpp"

namespace korvex::spracheinstellung {
namespace {

// Inclusive bound: with the web engine available, 12 processors give "lokal", while 11 or an
// unknown count give "web".
constexpr unsigned kLokalAbProzessoren = 12;
constexpr std::string_view kShortcut = "Strg + M";

VoiceSettings fuer_weg(bool enabled, std::string_view weg) {
  // The texts shown and sends_audio are set together here, so they cannot disagree about where
  // audio goes. Anything but "lokal" is described as the web way.
  if (weg == "lokal") return {enabled, "Korvex·Core", false, std::nullopt, std::string(kShortcut)};
  return {enabled, "Web Speech (WebView2)", true, "Sprachdienst der WebView-Engine (Microsoft Edge WebView2)",
          std::string(kShortcut)};
}

}  // namespace

SprachUmgebung sprach_umgebung() {
  // The standard library returns 0 when the count cannot be determined; that becomes an empty
  // optional instead of a very small machine.
  const unsigned anzahl = std::thread::hardware_concurrency();
  return {anzahl == 0 ? std::nullopt : std::optional<unsigned>(anzahl), platform::web_view_offers_speech()};
}

void to_json(nlohmann::ordered_json& json, const VoiceSettings& settings) {
  json = nlohmann::ordered_json::object();
  json["enabled"] = settings.enabled;
  json["engine"] = settings.engine;
  json["sends_audio"] = settings.sends_audio;
  json["endpoint"] = settings.endpoint ? nlohmann::ordered_json(*settings.endpoint) : nlohmann::ordered_json();
  json["shortcut"] = settings.shortcut;
}

std::string standard_weg(const SprachUmgebung& umgebung) {
  // Where the page cannot use the web engine, audio must never be said to leave the computer.
  if (!umgebung.web_sprache) return "lokal";
  return umgebung.prozessoren && *umgebung.prozessoren >= kLokalAbProzessoren ? "lokal" : "web";
}

std::expected<std::optional<std::string>, std::string> read_voice_setting(AppState& state, std::string_view key) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  return config::read_setting(**db, key);
}

std::expected<std::string, std::string> sprach_weg(AppState& state, const SprachUmgebung& umgebung) {
  auto gespeichert = read_voice_setting(state, "sprach_engine");
  if (!gespeichert) return std::unexpected(gespeichert.error());
  // A missing or unfamiliar stored text is not an error; it falls through to the standard way.
  if (*gespeichert && (**gespeichert == "web" || **gespeichert == "lokal")) return **gespeichert;
  return standard_weg(umgebung);
}

std::expected<VoiceSettings, std::string> voice_settings(AppState& state, const SprachUmgebung& umgebung) {
  auto gespeichert = read_voice_setting(state, "voice_enabled");
  if (!gespeichert) return std::unexpected(gespeichert.error());
  // No stored value means off. set_voice_enabled writes "1" or "0"; "true" is accepted when
  // reading as well.
  const bool enabled = *gespeichert && (**gespeichert == "1" || **gespeichert == "true");
  auto weg = sprach_weg(state, umgebung);
  if (!weg) return std::unexpected(weg.error());
  return fuer_weg(enabled, *weg);
}

std::expected<VoiceSettings, std::string> set_voice_enabled(AppState& state, const SprachUmgebung& umgebung,
                                                            bool enabled) {
  {
    // The inner block releases the lock before voice_settings below, which locks the same database
    // again.
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    if (auto written = config::write_setting(**db, "voice_enabled", enabled ? "1" : "0"); !written)
      return std::unexpected(written.error());
    db::log_activity(**db, "system", enabled ? "voice_on" : "voice_off");
  }
  // The answer is read back from the store, so an error here can follow a switch that was already
  // written.
  return voice_settings(state, umgebung);
}

}  // namespace korvex::spracheinstellung
