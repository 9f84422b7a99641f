#pragma once
// The one list of subsystems that bind operations to the command table.
// A subsystem adds its `register_…_commands` declaration here and one call in
// command_registrations.cpp (see command_registry.hpp for the pattern).
#include "app/command_registry.hpp"

namespace korvex {

void register_window_commands(CommandRegistry& registry);
void register_fixed_answer_commands(CommandRegistry& registry);
void register_server_zugang_commands(CommandRegistry& registry);
void register_settings_commands(CommandRegistry& registry);
void register_credential_commands(CommandRegistry& registry);
void register_account_commands(CommandRegistry& registry);
void register_hyperliquid_commands(CommandRegistry& registry);
void register_vps_client_commands(CommandRegistry& registry);
void register_markt_angebot_commands(CommandRegistry& registry);
void register_muenz_logo_commands(CommandRegistry& registry);
void register_telegram_commands(CommandRegistry& registry);
void register_connection_monitor_commands(CommandRegistry& registry);
void register_bot_registry_commands(CommandRegistry& registry);
void register_bot_handel_abholen_commands(CommandRegistry& registry);
void register_bot_handel_liste_commands(CommandRegistry& registry);
void register_bot_einrichtung_commands(CommandRegistry& registry);
void register_bot_wartung_commands(CommandRegistry& registry);
void register_web_panel_commands(CommandRegistry& registry);
void register_report_commands(CommandRegistry& registry);
void register_propfirm_commands(CommandRegistry& registry);
void register_briefing_commands(CommandRegistry& registry);
void register_chart_b_commands(CommandRegistry& registry);
void register_claude_commands(CommandRegistry& registry);
void register_setup_commands(CommandRegistry& registry);
void register_claude_stand_commands(CommandRegistry& registry);
void register_engine_commands(CommandRegistry& registry);
void register_optuna_optimizer_commands(CommandRegistry& registry);
void register_abgleich_commands(CommandRegistry& registry);
void register_kopplung_commands(CommandRegistry& registry);
void register_kerzen_commands(CommandRegistry& registry);
void register_scan_archiv_commands(CommandRegistry& registry);
void register_microphone_commands(CommandRegistry& registry);
void register_sprachmodell_commands(CommandRegistry& registry);
void register_sprachbefehle_commands(CommandRegistry& registry);
void register_diktat_commands(CommandRegistry& registry);
void register_spracheinstellung_commands(CommandRegistry& registry);
void register_edge_commands(CommandRegistry& registry);
void register_updater_commands(CommandRegistry& registry);

// Calls every subsystem's registration.
void register_all_commands(CommandRegistry& registry);

// The registry of this process, built on first use; its self-check problems
// are logged once at that moment.
const CommandRegistry& command_registry();

}  // namespace korvex
