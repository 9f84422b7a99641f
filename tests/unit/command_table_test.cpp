// The command table as data: names, modes and per-subsystem counts as the
// page and the subsystems know them.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace korvex {
namespace {

// Checks the table against itself and against fixed totals. A new command changes these totals,
// the written-out names and the counts per subsystem, so all three tests have to be updated
// together.
TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  std::set<std::string_view> names;
  std::size_t async = 0, sync = 0, inline_ = 0;
  // Bound by reference on purpose: the lookup below is compared by address, and a copy of the row
  // would never have the address of the table entry.
  for (const auto& row : kCommandTable) {
    // insert reports false in second when the name is already in the set, which makes a duplicate
    // fail with its name.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(find_command_row(row.name), &row);
    // Rows that are not async are counted as sync, including the sync_inline ones. The nine inline
    // rows are therefore a part of the 69, not added to them: 52 + 69 = 121.
    if (row.mode == Mode::async) ++async;
    else ++sync;
    if (row.mode == Mode::sync_inline) ++inline_;
  }
  EXPECT_EQ(kCommandTable.size(), 121u);
  EXPECT_EQ(async, 52u);
  EXPECT_EQ(sync, 69u);
  EXPECT_EQ(inline_, 9u);
}

TEST(CommandTable, NamesAreWrittenOutHere) {
  // The page calls these names; a name changed in the table alone breaks it.
  const std::set<std::string_view> expected{
      "abgleich_jetzt", "abgleich_status", "add_bot", "app_neustart", "bericht_als_datei", "bericht_oeffnen",
      "bildschirm_schuetzen", "boersen_status", "bot_aktualisieren", "bot_einrichten", "bot_entfernen",
      "bot_handel_abholen", "bot_handel_liste", "bot_strategie_uebertragen", "build_report", "chart_b_daten",
      "check_claude_connection", "check_for_update", "claude_modelle", "clear_activity_log",
      "clear_telegram_credentials", "clear_vps_credentials", "credential_exists", "credential_overview",
      "current_version", "delete_api_key", "diagnose_microphone", "diktat_start", "diktat_stop", "edge_laden",
      "edge_stand", "einrichtung_link", "einrichtung_stand", "generate_morning_briefing", "get_all_bot_statuses",
      "get_app_version", "get_bot_configs", "get_bot_events", "get_bot_monitor_status", "get_bot_status",
      "get_briefing_config", "get_briefings", "get_claude_auth_status", "get_claude_cli_status",
      "get_connection_status", "get_control_panel_url", "get_market_config", "get_recent_activity",
      "get_server_zugang", "get_setting", "get_telegram_status", "get_trade_history", "get_vps_credentials",
      "hl_account_add", "hl_account_credential_status", "hl_account_list", "hl_account_remove", "hl_account_rename",
      "hl_account_set_testnet", "hl_account_set_valid_until", "install_update", "konto_an_bots",
      "kopplung_einloesen", "kopplung_starten", "load_candles_from_binance", "load_credential",
      "load_prop_firm_rules", "markt_angebot", "match_voice_command", "muenz_logo", "open_control_panel",
      "optuna_engine_status", "optuna_optimization_results", "optuna_optimization_status",
      "optuna_start_optimization", "optuna_stop_optimization", "optuna_wiederaufnehmen", "prop_pruefung_analyse",
      "push_bot_config", "remove_bot", "remove_credential", "rename_bot", "reorder_bots", "save_api_key",
      "save_briefing_key", "save_market_config", "save_server_zugang", "save_telegram_credentials",
      "save_vps_credentials", "scan_archiv_laden", "scan_archiv_liste", "scan_archiv_loeschen",
      "scan_archiv_speichern", "scan_letzter", "send_bot_control", "send_bot_signal", "send_prompt_to_claude",
      "server_pruefen", "server_vorbereiten", "set_bot_account", "set_bot_signal_profile", "set_setting",
      "set_voice_enabled", "sprach_weg", "sprachmodell_laden", "sprachmodell_stand", "start_bot",
      "start_claude_login", "stop_bot", "store_credential", "test_microphone", "test_telegram", "toggle_bot",
      "uebersicht_stand", "update_endpoint", "use_local_cli", "voice_commands", "voice_settings", "vps_bot_status",
      "web_panel_einrichten", "web_panel_stand",
  };
  // A set compares without regard to table order. It would also swallow a repeated name, which is
  // why duplicates are checked in the first test.
  std::set<std::string_view> names;
  for (const auto& row : kCommandTable) names.insert(row.name);
  EXPECT_EQ(names, expected);
}

// Guards the assignment of commands to subsystems. The commands add up to 121 and the asynchronous
// ones to 52, the totals of the first test, so moving a row to another subsystem shows up here
// while those totals stay the same.
TEST(CommandTable, CountsPerSubsystem) {
  // subsystem -> {commands, asynchronous}
  const std::map<int, std::pair<int, int>> expected{
      {1, {8, 0}},  {2, {21, 4}}, {3, {3, 2}},   {4, {6, 6}},   {5, {4, 1}},  {6, {20, 7}}, {7, {6, 2}},
      {8, {11, 11}}, {9, {9, 6}}, {10, {12, 5}}, {11, {4, 3}}, {12, {11, 2}}, {13, {6, 3}},
  };
  std::map<int, std::pair<int, int>> counted;
  for (const auto& row : kCommandTable) {
    // operator[] creates {0, 0} for a subsystem seen for the first time, and the reference binding
    // makes the increments below land in the map. A row with an unexpected subsystem number adds a
    // key and fails the comparison.
    auto& [all, async] = counted[row.subsystem];
    ++all;
    if (row.mode == Mode::async) ++async;
  }
  EXPECT_EQ(counted, expected);
}

// Pins by name which rows are sync_inline. The total of nine alone would not notice one command
// losing the mode while another gains it.
TEST(CommandTable, InlineEntriesAndCommandsThePageNeverCalls) {
  std::set<std::string_view> inline_rows;
  for (const auto& row : kCommandTable)
    if (row.mode == Mode::sync_inline) inline_rows.insert(row.name);
  const std::set<std::string_view> expected_inline{
      "hl_account_credential_status", "get_briefings",  "load_prop_firm_rules",
      "optuna_stop_optimization",     "optuna_optimization_status", "optuna_optimization_results",
      "diktat_stop",                  "start_bot",      "stop_bot"};
  EXPECT_EQ(inline_rows, expected_inline);

}

// The fifteen commands the page never calls are rows like any other: their
// subsystem, mode and state, row by row.
TEST(CommandTable, CommandsThePageNeverCallsKeepTheirRows) {
  struct Case {
    std::string_view name;
    int subsystem;
    Mode mode;
    bool takes_state;
  };
  using enum Mode;
  // Mode and state vary independently: load_prop_firm_rules runs inline and takes the state,
  // start_bot runs inline without it. get_bot_monitor_status is the one asynchronous row in this
  // list.
  const Case cases[] = {
      {"hl_account_credential_status", 2, sync_inline, false},
      {"get_control_panel_url", 5, sync, true},
      {"get_bot_monitor_status", 6, async, true},
      {"remove_bot", 6, sync, true},
      {"reorder_bots", 6, sync, true},
      {"clear_vps_credentials", 6, sync, false},
      {"get_bot_status", 6, sync, false},
      {"start_bot", 6, sync_inline, false},
      {"stop_bot", 6, sync_inline, false},
      {"get_trade_history", 7, sync, false},
      {"load_prop_firm_rules", 9, sync_inline, true},
      {"prop_pruefung_analyse", 9, sync, true},
      {"optuna_optimization_status", 10, sync_inline, false},
      {"current_version", 13, sync, false},
      {"update_endpoint", 13, sync, false},
  };
  for (const auto& c : cases) {
    // Adds the command name to each failure in this round, since the checks below do not print it.
    SCOPED_TRACE(c.name);
    const CommandRow* row = find_command_row(c.name);
    // Ends the test for an unknown name, because the row is dereferenced right after.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subsystem, c.subsystem);
    EXPECT_EQ(row->mode, c.mode);
    EXPECT_EQ(row->takes_state, c.takes_state);
  }
}

// The rows the page's edge cases rely on, argument by argument.
TEST(CommandTable, DeclaredSignatures) {
  struct Case {
    std::string_view name;
    bool takes_state;
    // Key and type in declared order; the comparison goes by position, so swapping two arguments
    // in the table fails even if both are still there.
    std::vector<std::pair<std::string_view, ArgType>> args;
  };
  using enum ArgType;
  // The same key may have different types in different commands: botId is an integer in
  // push_bot_config but text in get_bot_events, and toggle_bot calls its number id. Keys and types
  // therefore have to be kept per command, not harmonised across the table.
  const Case cases[] = {
      {"toggle_bot", true, {{"id", integer}, {"active", yes_no}}},
      {"get_recent_activity", true, {{"limit", optional_unsigned_32}}},
      {"push_bot_config", true,
       {{"botId", integer}, {"leverage", unsigned_32}, {"reservePct", number}, {"maxUsdt", optional_number}}},
      {"get_bot_events", true, {{"botId", text}, {"limit", optional_unsigned_32}}},
      {"start_bot", false, {{"config", text}}},
      {"build_report", true,
       {{"symbol", text}, {"timeframe", text}, {"vonMs", optional_integer}, {"bisMs", optional_integer},
        {"puffer", optional_number}, {"startkapital", optional_number}, {"kerzenDatei", optional_text},
        {"parameter", optional_number_map}}},
      {"send_prompt_to_claude", false,
       {{"history", record_list}, {"chartContext", optional_text}, {"sessionId", optional_text},
        {"bilder", optional_text_list}}},
      {"diktat_start", false, {{"sprache", text}, {"einzeln", yes_no}, {"sitzung", unsigned_integer}}},
      {"bot_handel_liste", false, {{"jahr", optional_integer_32}, {"konto", optional_text}}},
      {"get_app_version", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRow* row = find_command_row(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->takes_state, c.takes_state);
    // The count is asserted before the loop so that args[i] stays within the declared arguments on
    // both sides. For get_app_version it is 0 and the loop does not run.
    ASSERT_EQ(row->arg_count, c.args.size());
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(row->args[i].key, c.args[i].first);
      EXPECT_EQ(row->args[i].type, c.args[i].second) << c.args[i].first;
    }
  }
  // For arguments that carry records the row also names the record type. In send_prompt_to_claude
  // this is the history argument, declared above as record_list.
  EXPECT_EQ(find_command_row("bot_einrichten")->args[0].record, "NeuerBot");
  EXPECT_EQ(find_command_row("send_prompt_to_claude")->args[0].record, "ChatTurn");
}

// The lookup neither trims nor folds case nor accepts a prefix, so a misspelt name finds no row
// instead of a similar one.
TEST(CommandTable, LookupIsExact) {
  for (std::string_view name : {"Get_app_version", "get_app_version ", " get_app_version", "get_app_versio",
                                "GET_APP_VERSION", ""})
    EXPECT_EQ(find_command_row(name), nullptr) << '"' << name << '"';
  // The name has 15 characters, so length 16 includes the zero byte. The explicit length is needed
  // because a view built from the plain literal would end before that byte and find the row.
  EXPECT_EQ(find_command_row(std::string_view("get_app_version\0", 16)), nullptr);
  // Counter-check: the exact spelling is found, so the misses above come from the differences and
  // not from an absent command.
  EXPECT_NE(find_command_row("get_app_version"), nullptr);
}

}  // namespace
}  // namespace korvex
