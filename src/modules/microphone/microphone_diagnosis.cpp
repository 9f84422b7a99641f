/*
 * Checks the default microphone step by step and answers with the first step that fails: a device
 * is there, neither hive denies consent, its configuration can be read, a stream opens and starts,
 * and blocks arrive. The last step runs a real capture whose callback only counts blocks in a
 * shared counter. Each outcome leaves through one lambda that completes the answer, which already
 * holds the device names.
 */
#include "modules/microphone/microphone_diagnosis.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

#include "modules/microphone/capture.hpp"
#include "modules/microphone/levels.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::microphone {
namespace {

constexpr std::string_view kPermissionAdvice =
    "Windows: Einstellungen -> Datenschutz & Sicherheit -> Mikrofon -> Mikrofonzugriff einschalten und Korvex·Core "
    "erlauben.";

struct Hive {
  std::string_view name;
  std::string_view message;
};
// Queried in this order and the first denial is reported, so a block for the whole device hides
// one for apps.
constexpr std::array<Hive, 2> kHives{{
    {"HKLM", "Windows sperrt das Mikrofon für dieses Gerät."},
    {"HKCU", "Windows sperrt den Mikrofonzugriff für Apps."},
}};

// Takes a copy to lower its ASCII letters in place, so "Deny" and "DENY" match as well.
bool says_deny(std::string output) {
  for (char& c : output)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return output.find("deny") != std::string::npos;
}

// A failed enumeration gives an empty list and a device without a readable name is left out, so
// the result may be shorter than the number of devices.
std::vector<std::string> device_names(platform::audio::Host& host) {
  std::vector<std::string> names;
  auto devices = host.input_devices();
  if (!devices) return names;
  for (const auto& device : *devices)
    if (auto name = device->name()) names.push_back(std::move(*name));
  return names;
}

}  // namespace

std::string config_text(const platform::audio::InputConfig& config) {
  return fmt::format("{} Hz · {} ch · {}", config.sample_rate, config.channels,
                     platform::audio::format_name(config.format));
}

MicDiagnosis diagnose_microphone(const MicrophoneEnvironment& environment, std::optional<bool>) {
  MicDiagnosis answer;
  answer.devices = device_names(*environment.host);
  // Moves the finished answer out, device names included, so it can be called just once per
  // diagnosis; each use is therefore part of a return.
  auto row = [&answer](std::string status, std::optional<std::string> name, std::string_view message,
                       std::optional<std::string> action, std::string message_key,
                       std::optional<std::string> action_key, std::optional<std::string> config) {
    answer.status = std::move(status);
    answer.device_name = std::move(name);
    answer.message = message;
    answer.action = std::move(action);
    answer.message_key = std::move(message_key);
    answer.action_key = std::move(action_key);
    answer.config = std::move(config);
    return std::move(answer);
  };
  auto no_device = [&] {
    return row("no_device", std::nullopt, "Kein Mikrofon erkannt.",
               "Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen.", "m_no_device", "a_connect",
               std::nullopt);
  };

  const auto device = environment.host->default_input_device();
  if (!device) return no_device();
  // A default device without a readable name still counts as long as the enumeration named some
  // device; it then appears as "Unbekannt".
  if (!device->name() && answer.devices.empty()) return no_device();
  const std::string name = device->name().value_or("Unbekannt");

  for (const Hive& hive : kHives) {
    auto output = environment.consent->query(hive.name);
    if (!output) continue;  // a tool that cannot be started denies nothing
    if (says_deny(platform::decode_utf8_lossy(*output)))
      return row("permission_denied", name, hive.message, std::string(kPermissionAdvice), "m_system_blocked",
                 "a_permission_windows", std::nullopt);
  }

  const auto config = device->default_input_config();
  // A configuration that cannot be read is reported as refused access, and the answer carries no
  // format text.
  if (!config)
    return row("permission_denied", name, "Zugriff auf das Mikrofon verweigert.", std::string(kPermissionAdvice),
               "m_permission_denied", "a_permission_windows", std::nullopt);
  const std::string format = config_text(*config);

  // Each failure from here to the start of the stream ends here, with its error text in the
  // parentheses; that includes a sample format the capture refuses.
  auto in_use = [&](const std::string& text) {
    return row("in_use", name, "Das Mikrofon ist belegt.",
               fmt::format("Eine andere Anwendung greift gerade auf das Mikrofon zu — häufig ein Besprechungs- oder "
                           "Aufnahmeprogramm. Diese schließen und erneut versuchen. ({})",
                           text),
               "m_in_use", "a_in_use", format);
  };
  const BlockCounter counter = make_block_counter();
  const auto second = device->default_input_config();
  if (!second) return in_use(second.error());
  // The callback holds its own copy of the shared pointer, so the counter lives as long as either
  // side needs it.
  auto stream = build_capture_stream(*device, *second, second->format,
                                     [counter](std::span<const float> block) { count_block(counter, block); });
  if (!stream) return in_use(stream.error());
  if (auto started = (*stream)->play(); !started) return in_use(started.error());
  // Blocks the caller while the stream delivers its blocks to the counter.
  environment.clock->sleep_for(std::chrono::milliseconds(1200));
  // Resets the unique pointer inside the expected value, which destroys the stream before the
  // count is read.
  stream->reset();

  std::uint32_t blocks = 0;
  // A poisoned lock leaves the count at 0, which leads to the answer for no data.
  if (auto held = counter->lock()) blocks = **held;
  // One non-empty block is enough for "ok". The sample values play no part, so a stream of pure
  // silence passes too.
  if (blocks == 0)
    return row("low_signal", name, "Mikrofon erkannt, aber es kommen keine Daten an.",
               "Prüfen, ob das richtige Gerät ausgewählt ist und ob ein Stummschalter am Mikrofon oder Headset aktiv "
               "ist.",
               "m_no_data", "a_check_mute", format);
  return row("ok", name, "Mikrofon einsatzbereit.", std::nullopt, "m_ok", std::nullopt, format);
}

}  // namespace korvex::microphone
