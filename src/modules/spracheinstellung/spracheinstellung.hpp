#pragma once
// The native side of the speech choice: which engine the page uses by
// default, what each engine means for privacy, and the stored consent to
// voice control (`voice_enabled`).
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace korvex::spracheinstellung {

// What the default engine depends on besides the stored choice.
struct SprachUmgebung {
  // Logical processors of the process; nothing when the system reports none.
  std::optional<unsigned> prozessoren;
  // Whether the web view offers the page a speech service at all.
  bool web_sprache = false;
};

// This computer: its processor count and this platform's web view.
SprachUmgebung sprach_umgebung();

struct VoiceSettings {
  bool enabled = false;
  std::string engine;
  bool sends_audio = false;
  std::optional<std::string> endpoint;
  std::string shortcut;
  bool operator==(const VoiceSettings&) const = default;
};

// Members in the page's order; a missing endpoint is null.
void to_json(nlohmann::ordered_json& json, const VoiceSettings& settings);

// "lokal" or "web" without a stored choice.
std::string standard_weg(const SprachUmgebung& umgebung);

// The stored text, nothing when absent, or the error text. Takes the `db` lock.
std::expected<std::optional<std::string>, std::string> read_voice_setting(AppState& state, std::string_view key);

// "lokal" or "web": a stored "web" or "lokal" wins, else the default.
std::expected<std::string, std::string> sprach_weg(AppState& state, const SprachUmgebung& umgebung);

std::expected<VoiceSettings, std::string> voice_settings(AppState& state, const SprachUmgebung& umgebung);

// Stores "1" or "0", writes the activity entry under the same lock, and
// answers the settings read afterwards.
std::expected<VoiceSettings, std::string> set_voice_enabled(AppState& state, const SprachUmgebung& umgebung,
                                                            bool enabled);

}  // namespace korvex::spracheinstellung
