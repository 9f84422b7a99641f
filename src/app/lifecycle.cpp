#include "app/lifecycle.hpp"

#include <memory>

#include "api/claude/claude_key_migration.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/checkpoint_task.hpp"
#include "app/logging.hpp"
#include "app/version.hpp"
#include "db/activity_log.hpp"
#include "db/database.hpp"
#include "modules/abgleich/lauf.hpp"
#include "modules/connection_monitor/status_loop.hpp"
#include "modules/connection_monitor/verbindungswache.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/test_seams.hpp"

namespace korvex {

std::expected<void, std::string> setup_app(App& app) {
  auto connection = db::open_database(app);
  if (!connection) return std::unexpected(connection.error());
  app.manage(std::make_shared<AppState>(std::move(*connection)));

  if (auto db = app.state()->db.lock())
    db::log_activity(**db, "system", "app_started", {{"version", kAppVersion}});

  // Secrets still held in the old JSON stores move into the credential store;
  // each routine logs its own outcome, a failure is tried again next start.
  api::migrate_claude_key(app);
  for (const char* key : {"fmp_key", "fred_key", "databento_key"})
    credential_store::move_store_key_to_credentials(app, "briefing.json", key, key);

  // Background tasks, in this order: connection_status_loop,
  // abgleich_schleife, checkpoint_task, verbindungswache.
  connection_monitor::connection_status_loop(app);
  if (!platform::abgleich_schleife_angehalten()) abgleich::abgleich_schleife(app);
  start_checkpoint_task(app);
  connection_monitor::start_verbindungswache(app);

  log::get(log::kLib)->info("Korvex·Core gestartet — Datenbank bereit");
  return {};
}

void on_exit_event(App& app) {
  auto state = app.state();
  if (!state) return;
  auto db = state->db.lock();
  if (!db) {
    log::get(log::kLib)->warn("Übertrag beim Beenden: {}", db.error());
    return;
  }
  db::checkpoint_truncate(**db);
}

void checkpoint_before_restart(App& app) {
  auto state = app.state();
  if (!state) return;
  if (auto db = state->db.lock()) db::checkpoint_truncate(**db);
}

}  // namespace korvex
