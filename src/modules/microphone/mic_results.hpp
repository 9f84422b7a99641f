#pragma once
// The answers of the microphone test and the microphone diagnosis, written
// with their members in the page's order; absent values are null.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvex::microphone {

struct MicTestResult {
  std::string status;
  std::optional<std::string> device_name;
  float peak = 0.0f;
  float rms = 0.0f;
  std::string message;
  std::optional<std::string> action;
  std::string message_key;
  std::optional<std::string> action_key;
};

struct MicDiagnosis {
  std::string status;
  std::optional<std::string> device_name;
  std::string message;
  std::optional<std::string> action;
  std::string message_key;
  std::optional<std::string> action_key;
  std::vector<std::string> devices;
  std::optional<std::string> config;
};

// A 32-bit float as JSON in its shortest decimal form that reads back as the
// same float (0.05f is 0.05, not 0.05000000074505806); null when not finite.
nlohmann::ordered_json f32_json(float value);

void to_json(nlohmann::ordered_json& out, const MicTestResult& result);
void to_json(nlohmann::ordered_json& out, const MicDiagnosis& diagnosis);

}  // namespace korvex::microphone
