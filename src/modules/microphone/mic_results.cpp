/*
 * Turns the results of the microphone test and diagnosis into JSON objects. Both writers share one
 * helper for optional texts, and the float levels go through a decimal text so that widening to
 * double adds no stray digits.
 */
#include "modules/microphone/mic_results.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace korvex::microphone {

nlohmann::ordered_json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // fmt writes a float's shortest round-trip digits; as a double they keep
  // that shortest form when the JSON is written.
  const std::string digits = fmt::format("{}", value);
  return std::strtod(digits.c_str(), nullptr);
}

namespace {
nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
}  // namespace

void to_json(nlohmann::ordered_json& out, const MicTestResult& result) {
  // An ordered object writes its keys in the order they were first assigned, so the order of these
  // lines is the order on the wire.
  out = nlohmann::ordered_json::object();
  out["status"] = result.status;
  out["device_name"] = or_null(result.device_name);
  out["peak"] = f32_json(result.peak);
  out["rms"] = f32_json(result.rms);
  out["message"] = result.message;
  out["action"] = or_null(result.action);
  out["message_key"] = result.message_key;
  out["action_key"] = or_null(result.action_key);
}

void to_json(nlohmann::ordered_json& out, const MicDiagnosis& diagnosis) {
  out = nlohmann::ordered_json::object();
  out["status"] = diagnosis.status;
  out["device_name"] = or_null(diagnosis.device_name);
  out["message"] = diagnosis.message;
  out["action"] = or_null(diagnosis.action);
  out["message_key"] = diagnosis.message_key;
  out["action_key"] = or_null(diagnosis.action_key);
  // An empty list is written as [], not as null like the absent texts.
  out["devices"] = diagnosis.devices;
  out["config"] = or_null(diagnosis.config);
}

}  // namespace korvex::microphone
