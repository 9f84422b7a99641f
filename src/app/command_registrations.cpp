/*
 * Fills the command registry from the listed subsystems and hands out one shared, read-only
 * instance. The first call to `command_registry` builds it, runs the self-check and logs each
 * problem; later calls return the same object. A problem does not stop the program: the registry
 * is used as it is.
 */
#include "app/command_registrations.hpp"

#include "app/logging.hpp"

namespace korvex {

void register_all_commands(CommandRegistry& registry) {
  // Order matters only for a name bound twice: the first registration keeps the name and the later
  // one becomes a self-check problem.
  register_window_commands(registry);
  register_fixed_answer_commands(registry);
  register_server_zugang_commands(registry);
  register_settings_commands(registry);
  register_credential_commands(registry);
  register_account_commands(registry);
  register_hyperliquid_commands(registry);
  register_vps_client_commands(registry);
  register_markt_angebot_commands(registry);
  register_muenz_logo_commands(registry);
  register_telegram_commands(registry);
  register_connection_monitor_commands(registry);
  register_bot_registry_commands(registry);
  register_bot_handel_abholen_commands(registry);
  register_bot_handel_liste_commands(registry);
  register_bot_einrichtung_commands(registry);
  register_bot_wartung_commands(registry);
  register_web_panel_commands(registry);
  register_report_commands(registry);
  register_propfirm_commands(registry);
  register_briefing_commands(registry);
  register_chart_b_commands(registry);
  register_claude_commands(registry);
  register_setup_commands(registry);
  register_claude_stand_commands(registry);
  register_engine_commands(registry);
  register_optuna_optimizer_commands(registry);
  register_abgleich_commands(registry);
  register_kopplung_commands(registry);
  register_kerzen_commands(registry);
  register_scan_archiv_commands(registry);
  register_microphone_commands(registry);
  register_sprachmodell_commands(registry);
  register_sprachbefehle_commands(registry);
  register_diktat_commands(registry);
  register_spracheinstellung_commands(registry);
  register_edge_commands(registry);
  register_updater_commands(registry);
}

const CommandRegistry& command_registry() {
  // A local static is initialised once even when threads arrive together; the others wait. A
  // registration function must not call `command_registry()` itself, as that would re-enter the
  // unfinished initialisation.
  static const CommandRegistry registry = [] {
    CommandRegistry r;
    register_all_commands(r);
    for (const auto& problem : r.self_check()) log::get(log::kLib)->error("Befehlstabelle: {}", problem);
    return r;
  }();
  return registry;
}

}  // namespace korvex
