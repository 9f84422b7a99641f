/*
 * Describes each command as a constant row and finds rows by name. The small builders in
 * `table_rows` assemble the rows; `row` counts the arguments while copying them into a fixed
 * array, so a row needs no heap memory and the compiler can evaluate the whole table.
 * `command_row_index` also works in constant expressions, while `find_command_row` wraps it and
 * returns a pointer into the same table. Both report a miss through a special value, not an
 * exception. The dispatcher then passes a row's mode to `runs_on_caller` to pick the thread.
 */
#pragma once
// The complete set of commands the page may call, as data: name, owning
// subsystem, mode, whether `AppState` is injected, and the page arguments in
// declared order with their page keys and types. The table is fixed at build
// time; an operation joins it through `CommandRegistry::add` (see
// command_registry.hpp). A row without a bound operation answers like an
// unknown name.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace korvex {

// How the page's JSON value for one argument is read.
enum class ArgType : unsigned char {
  text,                       // std::string
  optional_text,              // std::optional<std::string>; "" is present
  integer,                    // std::int64_t
  unsigned_integer,           // std::uint64_t
  unsigned_32,                // std::uint32_t
  // The std::optional lets an operation tell "no value" from 0, for example for `limit` of
  // `get_recent_activity`.
  optional_unsigned_32,       // std::optional<std::uint32_t>
  optional_integer_32,        // std::optional<std::int32_t>
  optional_unsigned_integer,  // std::optional<std::uint64_t>
  optional_integer,           // std::optional<std::int64_t>
  number,                     // double (integers accepted)
  optional_number,            // std::optional<double>
  yes_no,                     // bool
  optional_yes_no,            // std::optional<bool>
  integer_list,               // std::vector<std::int64_t>
  text_list,                  // std::vector<std::string>
  optional_text_list,         // std::optional<std::vector<std::string>>
  number_list,                // std::vector<double>
  number_map,                 // NumberMap
  optional_number_map,        // std::optional<NumberMap>
  // This kind and `record_list` must carry a type name in `Arg::record`; every other kind must
  // leave it empty. The build checks both directions.
  record,                     // the subsystem's record type named by `record`
  record_list,                // std::vector of that record type
};

// Decides on which thread a command runs, and so whether its caller can count on an answer when
// `dispatch` returns. Choosing a mode also decides who waits: a slow operation in either
// synchronous mode holds up the delivering thread for its whole duration.
enum class Mode : unsigned char {
  sync,         // runs on the delivering thread, answered before the dispatcher returns
  // `dispatch` makes no difference between this and `sync`, since both pass the `runs_on_caller`
  // test.
  sync_inline,  // the same, its reading and answering kept beside the dispatcher
  // The task holds its own `Invocation` with the payload moved in and a responder sharing the same
  // state, so the caller's object may be gone before it runs. `App` is captured by reference and
  // has to outlive the task.
  async,        // a task of its own on the worker pool, answered from there
};

// Phrased as "not async", so a mode added to the enum later runs on the delivering thread unless
// this test is extended too.
inline constexpr bool runs_on_caller(Mode mode) { return mode != Mode::async; }

// One page argument. Both views only point at their text, so that text must live as long as the
// row; the string literals in the table last for the whole program.
struct Arg {
  // The build accepts a key that starts with a to z and holds no underscore or space: `botId`
  // passes, `bot_id` and `BotId` do not.
  std::string_view key;     // the page key, camelCase, matched exactly
  ArgType type = ArgType::text;
  std::string_view record;  // record type name for record and record_list
};

// Every row reserves this many slots, used or not, so raising it enlarges the whole table.
// `build_report` fills all eight; a ninth argument for it needs a larger value here first.
inline constexpr std::size_t kMaxArgs = 8;

// `row` fills this aggregate by position, in the order name, subsystem, mode, state flag,
// arguments, count. Moving or inserting a field means changing that initializer as well.
struct CommandRow {
  std::string_view name;
  // The number of the table's group heading, 1 to 13. The lookups ignore it, so a name must be
  // unique across all groups, not just within its own.
  int subsystem = 0;
  Mode mode = Mode::sync;
  bool takes_state = false;  // the registered `AppState` is injected
  // Only the first `arg_count` slots are meaningful; the others keep an empty key and the default
  // type `text`. Loops must stop at `arg_count`, not at `args.size()`: the camelCase check, for
  // one, would reject the first unused slot for its empty key.
  std::array<Arg, kMaxArgs> args{};
  std::size_t arg_count = 0;
};

namespace table_rows {

using enum ArgType;
using enum Mode;

// Names for the fourth parameter of `row`, so a table line shows what the flag means where a bare
// true or false would not.
inline constexpr bool kState = true;
inline constexpr bool kNoState = false;

// For plain kinds only: the record name stays empty, so passing `record` or `record_list` here
// stops the build at the assertion on record names.
constexpr Arg arg(std::string_view key, ArgType type) { return {key, type, {}}; }
// Sets the kind itself, so a type name cannot end up beside a plain kind.
constexpr Arg record_arg(std::string_view key, std::string_view record) { return {key, ArgType::record, record}; }
// The list counterpart of `record_arg`; `record` names the type of one element, as `ChatTurn` does
// for `history`.
constexpr Arg record_list_arg(std::string_view key, std::string_view record) {
  return {key, ArgType::record_list, record};
}

// Takes the subsystem before the name, the reverse of the field order in `CommandRow`. Without an
// argument list the default is empty and the count stays 0, as for `clear_activity_log`.
constexpr CommandRow row(int subsystem, std::string_view name, Mode mode, bool takes_state,
                         std::initializer_list<Arg> args = {}) {
  CommandRow r{name, subsystem, mode, takes_state, {}, 0};
  // `arg_count` serves as write position and final count at once. For `rename_bot`, `id` goes to
  // slot 0 and `name` to slot 1, leaving the count at 2. Because the table is constexpr, writing
  // past the last slot is a compile error, not a memory error at run time.
  for (const Arg& a : args) r.args[r.arg_count++] = a;
  return r;
}

// The array's size is deduced from the list, so a new row needs no count adjusted. Being inline,
// the table is one object across all source files, and pointers to its rows stay valid for the
// whole program. Inserting a row shifts the index of those after it, so an index is meaningful
// only within one build; the name is the lasting identifier.
inline constexpr std::array kCommandTable = {
    // 1 Application core
    row(1, "set_setting", sync, kState, {arg("key", text), arg("value", text)}),
    row(1, "get_setting", sync, kState, {arg("key", text)}),
    row(1, "clear_activity_log", sync, kState),
    row(1, "get_recent_activity", sync, kState, {arg("limit", optional_unsigned_32)}),
    row(1, "get_app_version", sync, kNoState),
    row(1, "bildschirm_schuetzen", sync, kNoState, {arg("an", yes_no)}),
    row(1, "einrichtung_link", sync, kNoState, {arg("ziel", text)}),
    row(1, "app_neustart", sync, kNoState),

    // 2 Exchange accounts, credentials and connectivity
    row(2, "store_credential", sync, kNoState, {arg("key", text), arg("value", text)}),
    row(2, "load_credential", sync, kNoState, {arg("key", text)}),
    row(2, "remove_credential", sync, kNoState, {arg("key", text)}),
    row(2, "credential_exists", sync, kNoState, {arg("key", text)}),
    row(2, "credential_overview", sync, kNoState),
    row(2, "hl_account_list", sync, kState),
    row(2, "hl_account_add", sync, kState, {arg("name", text)}),
    row(2, "hl_account_rename", sync, kState, {arg("id", text), arg("name", text)}),
    row(2, "hl_account_remove", sync, kState, {arg("id", text)}),
    row(2, "hl_account_set_testnet", sync, kState, {arg("id", text), arg("testnet", yes_no)}),
    row(2, "hl_account_set_valid_until", sync, kState, {arg("id", text), arg("date", optional_text)}),
    row(2, "hl_account_credential_status", sync_inline, kNoState, {arg("id", text)}),
    row(2, "set_bot_account", sync, kState, {arg("botId", integer), arg("accountId", optional_text)}),
    row(2, "boersen_status", async, kState),
    row(2, "markt_angebot", async, kNoState, {arg("symbol", text)}),
    row(2, "muenz_logo", async, kNoState, {arg("coin", text)}),
    row(2, "get_connection_status", sync, kNoState),
    row(2, "get_telegram_status", sync, kNoState),
    row(2, "save_telegram_credentials", sync, kNoState, {arg("botToken", text), arg("chatId", text)}),
    row(2, "clear_telegram_credentials", sync, kNoState),
    row(2, "test_telegram", async, kNoState),

    // 3 Server access over SSH
    row(3, "save_server_zugang", sync, kNoState, {arg("host", text), arg("user", text)}),
    row(3, "get_server_zugang", async, kNoState),
    row(3, "server_pruefen", async, kNoState),

    // 4 Bot installation
    row(4, "bot_einrichten", async, kState, {record_arg("eingabe", "NeuerBot")}),
    row(4, "server_vorbereiten", async, kNoState),
    row(4, "bot_aktualisieren", async, kState, {arg("id", integer)}),
    row(4, "bot_entfernen", async, kState, {arg("id", integer)}),
    row(4, "konto_an_bots", async, kState, {arg("accountId", text)}),
    row(4, "bot_strategie_uebertragen", async, kState,
        {arg("botId", integer), arg("eingaben", number_list), arg("zeitrahmen", text)}),

    // 5 Server-side bot runtime and web panel
    row(5, "web_panel_einrichten", async, kState, {arg("benutzer", text), arg("passwort", optional_text)}),
    row(5, "web_panel_stand", sync, kState),
    row(5, "get_control_panel_url", sync, kState),
    row(5, "open_control_panel", sync, kState),

    // 6 Bot control and monitoring
    row(6, "add_bot", async, kState, {arg("name", text), arg("baseUrl", text)}),
    row(6, "get_bot_monitor_status", async, kState, {arg("botId", integer)}),
    row(6, "get_all_bot_statuses", async, kState),
    row(6, "vps_bot_status", async, kState, {arg("botId", integer)}),
    row(6, "send_bot_signal", async, kState, {arg("botId", integer), arg("direction", text)}),
    row(6, "send_bot_control", async, kState, {arg("botId", integer), arg("action", text)}),
    row(6, "push_bot_config", async, kState,
        {arg("botId", integer), arg("leverage", unsigned_32), arg("reservePct", number), arg("maxUsdt", optional_number)}),
    row(6, "get_bot_configs", sync, kState),
    row(6, "toggle_bot", sync, kState, {arg("id", integer), arg("active", yes_no)}),
    row(6, "rename_bot", sync, kState, {arg("id", integer), arg("name", text)}),
    row(6, "remove_bot", sync, kState, {arg("id", integer)}),
    row(6, "reorder_bots", sync, kState, {arg("ids", integer_list)}),
    row(6, "get_bot_events", sync, kState, {arg("botId", text), arg("limit", optional_unsigned_32)}),
    row(6, "set_bot_signal_profile", sync, kState, {arg("botId", integer), arg("symbol", text), arg("timeframe", text)}),
    row(6, "save_vps_credentials", sync, kNoState,
        {arg("baseUrl", text), arg("controlSecret", optional_text), arg("webhookSecret", optional_text)}),
    row(6, "get_vps_credentials", sync, kNoState),
    row(6, "clear_vps_credentials", sync, kNoState),
    row(6, "get_bot_status", sync, kNoState),
    row(6, "start_bot", sync_inline, kNoState, {arg("config", text)}),
    row(6, "stop_bot", sync_inline, kNoState),

    // 7 Trade import and reports
    row(7, "bot_handel_abholen", async, kNoState),
    row(7, "bot_handel_liste", sync, kNoState, {arg("jahr", optional_integer_32), arg("konto", optional_text)}),
    row(7, "build_report", async, kState,
        {arg("symbol", text), arg("timeframe", text), arg("vonMs", optional_integer), arg("bisMs", optional_integer),
         arg("puffer", optional_number), arg("startkapital", optional_number), arg("kerzenDatei", optional_text),
         arg("parameter", optional_number_map)}),
    row(7, "bericht_oeffnen", sync, kNoState, {arg("pfad", text)}),
    row(7, "bericht_als_datei", sync, kNoState, {arg("html", text), arg("css", text), arg("titel", text)}),
    row(7, "get_trade_history", sync, kNoState),

    // 8 AI assistant
    row(8, "uebersicht_stand", async, kNoState),
    row(8, "einrichtung_stand", async, kNoState),
    row(8, "send_prompt_to_claude", async, kNoState,
        {record_list_arg("history", "ChatTurn"), arg("chartContext", optional_text), arg("sessionId", optional_text),
         arg("bilder", optional_text_list)}),
    row(8, "claude_modelle", async, kNoState),
    row(8, "check_claude_connection", async, kNoState),
    row(8, "get_claude_auth_status", async, kNoState),
    row(8, "save_api_key", async, kState, {arg("key", text)}),
    row(8, "delete_api_key", async, kState),
    row(8, "use_local_cli", async, kState),
    row(8, "start_claude_login", async, kNoState),
    row(8, "get_claude_cli_status", async, kNoState),

    // 9 Market briefing, charts and prop-firm rules
    row(9, "generate_morning_briefing", async, kNoState, {arg("language", optional_text)}),
    row(9, "get_briefings", sync_inline, kState),
    row(9, "get_market_config", async, kNoState),
    row(9, "save_market_config", async, kNoState, {record_arg("markets", "MarketConfig")}),
    row(9, "get_briefing_config", async, kNoState),
    row(9, "save_briefing_key", async, kNoState, {arg("source", text), arg("key", text)}),
    row(9, "chart_b_daten", async, kNoState,
        {arg("symbol", text), arg("timeframe", text), arg("parameter", number_map), arg("tage", optional_unsigned_32)}),
    row(9, "load_prop_firm_rules", sync_inline, kState),
    row(9, "prop_pruefung_analyse", sync, kState, {arg("id", integer)}),

    // 10 Optimisation and remote scans
    row(10, "optuna_start_optimization", async, kNoState, {record_arg("config", "OptunaConfig")}),
    row(10, "optuna_wiederaufnehmen", async, kNoState, {arg("jobId", text)}),
    row(10, "optuna_stop_optimization", sync_inline, kNoState, {arg("jobId", text)}),
    row(10, "optuna_optimization_status", sync_inline, kNoState, {arg("jobId", text)}),
    row(10, "optuna_optimization_results", sync_inline, kNoState, {arg("jobId", text)}),
    row(10, "optuna_engine_status", async, kNoState),
    row(10, "scan_letzter", async, kNoState),
    row(10, "load_candles_from_binance", async, kNoState,
        {arg("symbol", text), arg("timeframes", text_list), arg("days", optional_unsigned_32),
         arg("useMtf", optional_yes_no)}),
    row(10, "scan_archiv_liste", sync, kState),
    row(10, "scan_archiv_laden", sync, kState, {arg("id", integer)}),
    row(10, "scan_archiv_loeschen", sync, kState, {arg("id", integer)}),
    row(10, "scan_archiv_speichern", sync, kState, {record_arg("eingang", "ArchivEingang")}),

    // 11 Device pairing and reconciliation
    row(11, "kopplung_starten", async, kNoState),
    row(11, "kopplung_einloesen", async, kNoState, {arg("adresse", text), arg("code", text)}),
    row(11, "abgleich_jetzt", async, kNoState),
    row(11, "abgleich_status", sync, kNoState),

    // 12 Speech recognition and voice control
    row(12, "diktat_start", async, kNoState,
        {arg("sprache", text), arg("einzeln", yes_no), arg("sitzung", unsigned_integer)}),
    row(12, "diktat_stop", sync_inline, kNoState),
    row(12, "sprachmodell_laden", async, kNoState),
    row(12, "sprachmodell_stand", sync, kNoState),
    row(12, "sprach_weg", sync, kState),
    row(12, "set_voice_enabled", sync, kState, {arg("enabled", yes_no)}),
    row(12, "voice_settings", sync, kState),
    row(12, "voice_commands", sync, kNoState, {arg("language", optional_text)}),
    row(12, "match_voice_command", sync, kNoState, {arg("transcript", text), arg("language", optional_text)}),
    row(12, "test_microphone", sync, kNoState, {arg("seconds", optional_unsigned_integer)}),
    row(12, "diagnose_microphone", sync, kNoState, {arg("fragen", optional_yes_no)}),

    // 13 Updates and WebView runtime
    row(13, "check_for_update", async, kNoState),
    row(13, "install_update", async, kNoState),
    row(13, "edge_laden", async, kNoState),
    row(13, "edge_stand", sync, kNoState),
    row(13, "current_version", sync, kNoState),
    row(13, "update_endpoint", sync, kNoState),
};

}  // namespace table_rows

using table_rows::kCommandTable;

// The largest `std::size_t`, which no real row index can reach. Compare against it before indexing
// the table, as `find_command_row` does.
inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The row index of `name` (exact bytes), or kNoRow.
constexpr std::size_t command_row_index(std::string_view name) {
  // A linear scan that compares whole names, so case counts: `Get_Setting` does not find
  // `get_setting`. Names are unique, so the first match is the only one and row order cannot
  // change which command is found.
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    if (kCommandTable[i].name == name) return i;
  // An empty name ends up here too, since no row has one.
  return kNoRow;
}

// The row of `name` (exact bytes), or nullptr.
const CommandRow* find_command_row(std::string_view name);

}  // namespace korvex
