#pragma once
// The progress record of one optimisation job: kept in the job table,
// answered by the job commands and carried by the event "optuna-progress".
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace korvex::engine {

inline constexpr const char* kRunning = "running";
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kDone = "done";
inline constexpr const char* kFailed = "failed";

struct OptimizationProgress {
  std::string job_id;
  std::string stage;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  float percent = 0;
  std::optional<double> best_holdout_pf;
  std::string status = kRunning;
  std::optional<std::string> error;

  bool operator==(const OptimizationProgress&) const = default;
};

// The members in declared order; `percent` in its shortest float form (12.3,
// never the widened 12.300000190734863).
void to_json(nlohmann::ordered_json& json, const OptimizationProgress& progress);

// The double whose shortest decimal text is that of the float `value`.
double float_als_double(float value);

}  // namespace korvex::engine
