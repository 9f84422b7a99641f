#pragma once
#include "app/runtime.hpp"

namespace korvex {

class App;

inline constexpr Pause kCheckpointPeriod = std::chrono::seconds(120);

// One pass: a passive checkpoint under the `db` lock; skipped silently when
// the lock is poisoned or no state is registered yet.
void checkpoint_pass(App& app);

// Every `period`, first after one period (not at start).
void start_checkpoint_task(App& app, Pause period = kCheckpointPeriod);

}  // namespace korvex
