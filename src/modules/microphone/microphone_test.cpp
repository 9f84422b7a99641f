/*
 * Records from the default input device for a bounded time and turns the measured peak and rms
 * into one result row. The capture callback gathers both levels in shared cells while the calling
 * thread waits; they are read after the stream is gone. Each stage that fails returns its own row,
 * so the later stages can rely on a device, a configuration and a running stream.
 */
#include "modules/microphone/microphone_test.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "modules/microphone/capture.hpp"
#include "modules/microphone/levels.hpp"

namespace korvex::microphone {

std::chrono::seconds recording_time(std::optional<std::uint64_t> seconds) {
  // The bound is applied before the conversion to the signed seconds type, so a huge request
  // cannot overflow: 7 stays 7, 500 becomes 10.
  const std::uint64_t asked = seconds.value_or(3);
  if (asked == 0) return std::chrono::seconds(1);
  return std::chrono::seconds(asked > 10 ? 10 : asked);
}

// Both bounds must hold: a single click with peak 0.3 but rms 0.001 is refused.
bool signal_is_usable(float peak, double rms) { return peak >= 0.05f && rms >= 0.004; }

namespace {

// The row for failures after a device was found: levels are zero and the action key is fixed,
// while the texts and the message key tell the cases apart.
MicTestResult in_use(std::string name, std::string message, std::string action, std::string message_key) {
  return MicTestResult{"in_use", std::move(name), 0.0f, 0.0f, std::move(message), std::move(action),
                       std::move(message_key), "a_in_use"};
}

}  // namespace

MicTestResult test_microphone(const MicrophoneEnvironment& environment, std::optional<std::uint64_t> seconds) {
  const auto length = recording_time(seconds);
  const auto device = environment.host->default_input_device();
  if (!device)
    return MicTestResult{"no_device", std::nullopt, 0.0f, 0.0f, "Kein Mikrofon erkannt.",
                         "Headset oder Mikrofon anschließen.", "m_no_device", "a_connect"};
  const std::string name = device->name().value_or("Unbekannt");
  const auto config = device->default_input_config();
  if (!config) return in_use(name, "Das Mikrofon ließ sich nicht öffnen.", config.error(), "m_open_failed");

  // The callback holds a copy of the cells, and the reads below depend on that copy pointing to
  // the same peak and energy.
  LevelCells cells;
  auto stream = build_capture_stream(*device, *config, config->format,
                                     [cells](std::span<const float> block) { accumulate_level(cells, block); });
  if (!stream)
    return in_use(name, "Das Mikrofon ist belegt.",
                  fmt::format("Eine andere Anwendung greift darauf zu. Diese schließen und erneut testen. ({})",
                              stream.error()),
                  "m_in_use");
  if (auto started = (*stream)->play(); !started)
    return in_use(name, "Das Mikrofon ließ sich nicht starten.", started.error(), "m_open_failed");
  environment.clock->sleep_for(length);
  stream->reset();  // no block is added after this

  float peak = 0.0f;
  // A level whose lock is not obtained stays zero, which ends in the "low_signal" row.
  if (auto held = cells.peak->lock()) peak = **held;
  double rms = 0.0;
  // Without a sample the division would be 0 by 0, hence the count check. A sum of 0.04 over 100
  // samples gives sqrt(0.0004) = 0.02.
  if (auto held = cells.energy->lock(); held && (*held)->count > 0)
    rms = std::sqrt((*held)->sum / static_cast<double>((*held)->count));
  const float reported_rms = static_cast<float>(rms);
  if (signal_is_usable(peak, rms))
    return MicTestResult{"ok", name, peak, reported_rms, "Signal empfangen.", std::nullopt, "m_signal", std::nullopt};
  return MicTestResult{"low_signal",
                       name,
                       peak,
                       reported_rms,
                       "Mikrofon erkannt, aber kein Signal.",
                       "Eingangslautstärke in den Sound-Einstellungen anheben, Stummschalter am Gerät prüfen und beim "
                       "Test sprechen.",
                       "m_low_signal",
                       "a_raise_level"};
}

}  // namespace korvex::microphone
