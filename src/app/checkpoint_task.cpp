/*
 * Runs a passive database checkpoint at a fixed period in the background.
 */
#include "app/checkpoint_task.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/database.hpp"

namespace korvex {

void checkpoint_pass(App& app) {
  auto state = app.state();
  if (!state) return;
  auto db = state->db.lock();
  if (!db) return;
  db::checkpoint_passive(**db);
}

void start_checkpoint_task(App& app, Pause period) {
  // `app` is captured by reference, so it must outlive the task.
  start_background_task(app.runtime(), "checkpoint_task", period, [&app, period] {
    checkpoint_pass(app);
    return period;
  });
}

}  // namespace korvex
