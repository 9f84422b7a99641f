#pragma once
// Process logging: one spdlog logger per target, all writing to one stderr sink.
// The level filter comes from SPDLOG_LEVEL (default info, per-target entries
// such as "korvex_core_lib::db=debug" allowed); colour from KORVEX_LOG_STYLE
// (auto, always, never), with NO_COLOR honoured in auto mode.
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace korvex::log {

// The targets of the application core; modules use
// "korvex_core_lib::modules::<module>".
inline constexpr std::string_view kLib = "korvex_core_lib";
inline constexpr std::string_view kDb = "korvex_core_lib::db";
inline constexpr std::string_view kSchema = "korvex_core_lib::db::schema";

// Installs the stderr sink, pattern, colour mode and level filter. Called once
// by `run` before any thread starts; loggers asked for before it get defaults.
void init_from_environment();

// The logger of a target, created on first use with the configured sink and level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace korvex::log
