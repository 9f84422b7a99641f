/*
 * Writes a progress record as JSON, with absent optional values as null and the float percent
 * converted through its decimal text.
 */
#include "modules/engine/optimization_progress.hpp"

#include <charconv>
#include <cmath>

#include "app/json_members.hpp"

namespace korvex::engine {

double float_als_double(float value) {
  // Infinity and NaN skip the detour through text and are cast directly.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[32];
  // Without a precision to_chars writes the shortest text that reads back as the same float: 12.3f
  // becomes "12.3", then the double 12.3.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = 0;
  std::from_chars(buffer, end, widened);
  return widened;
}

void to_json(nlohmann::ordered_json& json, const OptimizationProgress& p) {
  JsonMembers(json, 8)
      .add("job_id", p.job_id)
      .add("stage", p.stage)
      .add("current", p.current)
      .add("total", p.total)
      .add("percent", float_als_double(p.percent))
      .add("best_holdout_pf", p.best_holdout_pf ? nlohmann::ordered_json(*p.best_holdout_pf) : nullptr)
      .add("status", p.status)
      .add("error", p.error ? nlohmann::ordered_json(*p.error) : nullptr);
}

}  // namespace korvex::engine
