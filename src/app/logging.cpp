#include "app/logging.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace korvex::log {
namespace {

// Logger creation races between threads; the registry itself is thread-safe,
// but "look up, else create" is not.
std::mutex& creation_mutex() {
  static std::mutex m;
  return m;
}

spdlog::color_mode colour_mode_from_environment() {
  const char* style = std::getenv("KORVEX_LOG_STYLE");
  const std::string s = style ? style : "auto";
  if (s == "always") return spdlog::color_mode::always;
  if (s == "never") return spdlog::color_mode::never;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

std::shared_ptr<spdlog::sinks::sink>& shared_sink() {
  static std::shared_ptr<spdlog::sinks::sink> sink;
  return sink;
}

}  // namespace

void init_from_environment() {
  std::scoped_lock lock(creation_mutex());
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(colour_mode_from_environment());
  shared_sink() = sink;
  // time (UTC), level, target, message; every logger made later gets the same
  spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
  spdlog::cfg::load_env_levels();  // SPDLOG_LEVEL; info when absent
  auto lib = std::make_shared<spdlog::logger>(std::string(kLib), sink);
  spdlog::initialize_logger(lib);
  spdlog::set_default_logger(lib);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  std::scoped_lock lock(creation_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto& sink = shared_sink();
  if (!sink) sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
  auto logger = std::make_shared<spdlog::logger>(name, sink);
  spdlog::initialize_logger(logger);  // applies the level configured for this name
  return logger;
}

}  // namespace korvex::log
